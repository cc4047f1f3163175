// The board's error banner message. A store, so that any action can report a failure
// without threading callbacks through every card.
import { create } from 'zustand';
import { serviceErrorText } from '../service';

export const BOARD_FALLBACK = 'Something went wrong.';
const SHOW_ERROR_MS = 4000;

interface BannerState {
  message: string | null;
  /** Counts messages, so a timer only clears the message it was started for. */
  serial: number;
  show: (message: string, clearAfterMs?: number) => void;
  clear: () => void;
}

export const useBanner = create<BannerState>((set, get) => ({
  message: null,
  serial: 0,
  show: (message, clearAfterMs) => {
    const serial = get().serial + 1;
    set({ message, serial });
    if (clearAfterMs !== undefined) {
      setTimeout(() => {
        if (get().serial === serial) set({ message: null });
      }, clearAfterMs);
    }
  },
  clear: () => set({ message: null }),
}));

/** Reports a failed board action in the banner for four seconds. */
export function showError(error: unknown): void {
  useBanner.getState().show(serviceErrorText(error, BOARD_FALLBACK), SHOW_ERROR_MS);
}
