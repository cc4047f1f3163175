// The style sheet itself (front/style/main.css) is loaded once by the page entry.
export { LoadingPlaceholder } from './LoadingPlaceholder';
export { MessageBox } from './MessageBox';
