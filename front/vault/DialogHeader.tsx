import type { ReactNode } from 'react';
import { Globe, Landmark } from 'lucide-react';
import { CloseButton } from '../ui';
import type { VaultItemType } from './crypto';

export function KindIcon({ type, size = 16 }: { type: VaultItemType; size?: number }) {
  const Icon = type === 'BANK' ? Landmark : Globe;
  return <Icon size={size} aria-hidden className="shrink-0" />;
}

/** Every vault dialog's header: icon, title, and the round close button. */
export function DialogHeader({
  icon,
  title,
  onClose,
}: {
  icon: ReactNode;
  title: ReactNode;
  onClose: () => void;
}) {
  return (
    <div className="flex items-center gap-2">
      <span className="text-blue-600 dark:text-blue-400">{icon}</span>
      <h2 className="min-w-0 flex-1 truncate text-base font-semibold text-neutral-900 dark:text-neutral-50">
        {title}
      </h2>
      <CloseButton onClose={onClose} />
    </div>
  );
}
