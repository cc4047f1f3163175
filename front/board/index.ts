// Placeholder until the board screen lands; the shell imports these names.
export { BoardScreen, AppChrome } from './placeholder';
