// Finding tasks: the search (the service's, or the stored copies' offline) and the command
// palette that shows it beside the board's commands.
export { CommandPalette, type PaletteCommand } from './CommandPalette';
export { normaliseSearchText } from './normalize';
