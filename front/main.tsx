import './style/main.css';

// React's DOM renderer is most of the script a page runs before it is live. Evaluated on its own,
// ahead of the app, a slow phone gets two shorter pauses instead of one long one; the stored
// pages ask for both scripts at once, so nothing waits on the network in between.
void import('react-dom/client')
  .then(() => import('./shell'))
  .then(({ hydrateApp }) => hydrateApp());
