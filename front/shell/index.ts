export { App, AppRoutes } from './App';
export { hydrateApp } from './hydrate';
export { NativeAppGuards, ServiceWorkerSetup } from './guards';
export { PAGE_ROUTES, titleFor } from './routes';
export type { PageRoute } from './routes';
