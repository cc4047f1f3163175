import type { ReactNode } from 'react';
import { CloseButton, Dialog } from '../../ui';

/** Narrow windows: the capture bar floating above the bottom bar, over a dim layer. */
export function AddPanel({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  return (
    <Dialog
      label="Add a task"
      onClose={onClose}
      backdropClassName="fixed inset-0 z-[15] flex items-end bg-black/20 px-3 pb-[calc(6rem+env(safe-area-inset-bottom))]"
      className="card card-sm relative mx-auto w-full max-w-2xl pt-4 shadow-lg"
    >
      <CloseButton
        onClose={onClose}
        className="!absolute -top-3 -right-1 !size-9 border border-neutral-200 bg-white shadow-sm dark:border-neutral-700 dark:bg-neutral-800"
      />
      {children}
    </Dialog>
  );
}
