import { startTransition, StrictMode } from 'react';
import { hydrateRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import './style/main.css';
import { App } from './shell';

const container = document.getElementById('root');
if (container) {
  // The page arrives pre-rendered; React takes over the same markup. As a transition, taking
  // over yields to the browser every few milliseconds instead of blocking a slow phone for
  // the whole page, so taps and scrolling stay responsive meanwhile.
  startTransition(() => {
    hydrateRoot(
      container,
      <StrictMode>
        <BrowserRouter>
          <App />
        </BrowserRouter>
      </StrictMode>,
    );
  });
}
