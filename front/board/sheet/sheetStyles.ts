export const chip =
  'flex h-9 items-center gap-1 rounded-full border px-3 text-sm font-medium transition-colors';
export const chipOff =
  'border-neutral-200 text-neutral-600 hover:bg-neutral-100 dark:border-neutral-700 dark:text-neutral-300 dark:hover:bg-neutral-800';
// Blue 600: white text on it reads at the contrast small text needs.
export const chipOn = 'border-blue-600 bg-blue-600 text-white';
export const sectionTitle =
  'flex items-center gap-1 text-xs font-medium text-neutral-500 dark:text-neutral-400';
