import { useEffect } from 'react';
import { installNativeAppGuards, setUpServiceWorker } from './nativeApp';

export { allowsContextMenu, isSuppressedKey } from './nativeApp';

/** In the desktop host or an installed app, the page behaves like an application. */
export function NativeAppGuards() {
  useEffect(() => installNativeAppGuards(), []);
  return null;
}

/** Registers the web worker in a browser; inside the desktop host, removes any left from the web. */
export function ServiceWorkerSetup() {
  useEffect(() => setUpServiceWorker(), []);
  return null;
}
