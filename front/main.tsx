import { StrictMode } from 'react';
import { hydrateRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import './style/main.css';
import { App } from './shell';

const container = document.getElementById('root');
if (container) {
  // The page arrives pre-rendered; React takes over the same markup.
  hydrateRoot(
    container,
    <StrictMode>
      <BrowserRouter>
        <App />
      </BrowserRouter>
    </StrictMode>,
  );
}
