import './style/main.css';

// Until React has taken over the stored page, nothing handles a form the visitor sends: the
// browser would load the form's address instead. Such a send is held and made again once the
// page is live. React's own handlers cancel every send they take, so a send that arrives here
// uncancelled is one React has not seen.
let heldForm: HTMLFormElement | null = null;
function holdUnhandledSubmit(event: SubmitEvent) {
  if (event.defaultPrevented || !(event.target instanceof HTMLFormElement)) return;
  event.preventDefault();
  heldForm = event.target;
}
window.addEventListener('submit', holdUnhandledSubmit);

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

// React DOM and the app start in separate tasks rather than as one module graph evaluated in a
// single pass, which kept a slow phone from answering a tap for longer than a frame allows. The
// stored pages ask for both scripts up front (modulepreload), so the split costs no round trip.
async function start() {
  await import('react-dom/client');
  await nextTask();
  const { hydrateApp } = await import('./shell');
  await hydrateApp();
  window.removeEventListener('submit', holdUnhandledSubmit);
  if (heldForm?.isConnected) heldForm.requestSubmit();
}
void start();
