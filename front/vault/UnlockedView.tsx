// The unlocked vault: toolbar, search, the cards, the detail dialog and the undo notices. Built
// afresh at every unlock, so search text, form fields and dialogs start empty each time.
import { useMemo, useState, type ReactNode } from 'react';
import { Eye, EyeOff, KeyRound, Lock, Plus, Trash2 } from 'lucide-react';
import { Dialog, UndoToasts, useUndoDelete } from '../ui';
import { AddItemDialog, emptyDraft, type Draft } from './AddItemDialog';
import { ChangePinDialog } from './ChangePinDialog';
import { CopyButton } from './controls';
import { DialogHeader, KindIcon } from './DialogHeader';
import type { DecryptedVaultItem, VaultItem } from './crypto';
import { deleteVaultItem } from './useVault';
import { linkTarget, matchesSearch, visibleItems } from './view';

function ItemLink({ url, className = '' }: { url: string; className?: string }) {
  return (
    <a
      href={linkTarget(url)}
      target="_blank"
      rel="noopener noreferrer"
      dir="auto"
      className={`text-xs text-blue-600 underline hover:text-blue-700 dark:text-blue-400 ${className}`}
    >
      {url}
    </a>
  );
}

function ItemCard({
  item,
  revealed,
  onReveal,
  onOpen,
}: {
  item: DecryptedVaultItem;
  revealed: boolean;
  onReveal: (shown: boolean) => void;
  onOpen: () => void;
}) {
  return (
    <li className="card card-sm flex min-w-0 flex-col gap-1.5">
      <button
        type="button"
        onClick={onOpen}
        className="flex w-full min-w-0 items-center gap-2 text-left text-sm font-semibold text-neutral-900 dark:text-neutral-50"
      >
        <span className="text-neutral-500 dark:text-neutral-400">
          <KindIcon type={item.type} />
        </span>
        <span dir="auto" className="min-w-0 flex-1 truncate">
          {item.title}
        </span>
      </button>
      {item.username && (
        <p dir="auto" className="truncate text-xs text-neutral-500 dark:text-neutral-400">
          {item.username}
        </p>
      )}
      {item.url && <ItemLink url={item.url} className="truncate" />}
      <div className="flex items-center gap-1">
        <code className="min-w-0 flex-1 truncate rounded-md bg-neutral-100 px-2 py-1 font-mono text-xs text-neutral-700 dark:bg-neutral-800 dark:text-neutral-200">
          {revealed ? item.secret : '••••••••••••'}
        </code>
        <button
          type="button"
          aria-label={revealed ? 'Hide' : 'Reveal'}
          title={revealed ? 'Hide' : 'Reveal'}
          onClick={() => onReveal(!revealed)}
          className="btn-quiet btn-quiet-round flex size-11 shrink-0 items-center justify-center sm:size-8"
        >
          {revealed ? <EyeOff size={16} aria-hidden /> : <Eye size={16} aria-hidden />}
        </button>
        <CopyButton value={item.secret} />
      </div>
    </li>
  );
}

function Section({ label, children }: { label: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-1">
      <h3 className="text-xs text-neutral-500 dark:text-neutral-400">{label}</h3>
      <div className="flex items-start gap-2 text-sm text-neutral-700 dark:text-neutral-200">
        {children}
      </div>
    </section>
  );
}

function ItemDialog({
  item,
  onClose,
  onDelete,
}: {
  item: DecryptedVaultItem;
  onClose: () => void;
  onDelete: () => void;
}) {
  return (
    <Dialog label={item.title} onClose={onClose}>
      <div className="flex flex-col gap-3">
        <DialogHeader
          icon={<KindIcon type={item.type} size={18} />}
          title={<span dir="auto">{item.title}</span>}
          onClose={onClose}
        />
        {item.username && (
          <Section label="Username">
            <span dir="auto" className="min-w-0 flex-1 truncate py-1.5">
              {item.username}
            </span>
            <CopyButton value={item.username} />
          </Section>
        )}
        {item.url && (
          <Section label="Link">
            <ItemLink url={item.url} className="min-w-0 flex-1 truncate py-1.5 text-sm" />
            <CopyButton value={item.url} />
          </Section>
        )}
        <Section label="Secret">
          <code className="min-w-0 flex-1 py-1.5 font-mono break-all">{item.secret}</code>
          <CopyButton value={item.secret} />
        </Section>
        {item.note && (
          <Section label="Notes">
            <p dir="auto" className="min-w-0 flex-1 whitespace-pre-wrap">
              {item.note}
            </p>
          </Section>
        )}
        <button
          type="button"
          onClick={onDelete}
          className="btn-danger-quiet flex h-11 w-full items-center justify-center gap-2 text-sm font-medium sm:h-9"
        >
          <Trash2 size={16} aria-hidden /> Delete item
        </button>
      </div>
    </Dialog>
  );
}

export function UnlockedView({
  opened,
  sealed,
  onLock,
  revealed,
  onReveal,
  addOpen,
  onAddOpen,
}: {
  opened: DecryptedVaultItem[] | null;
  sealed: VaultItem[] | undefined;
  onLock: () => void;
  revealed: number | null;
  onReveal: (id: number | null) => void;
  addOpen: boolean;
  onAddOpen: (open: boolean) => void;
}) {
  const [search, setSearch] = useState('');
  const [draft, setDraft] = useState<Draft>(emptyDraft);
  const [changingPin, setChangingPin] = useState(false);
  const [detail, setDetail] = useState<number | null>(null);
  const undo = useUndoDelete<DecryptedVaultItem>(deleteVaultItem);

  const visible = useMemo(
    () => visibleItems(opened ?? [], new Set(undo.pending.map((i) => i.id))),
    [opened, undo.pending],
  );
  const matching = visible.filter((item) => matchesSearch(item, search));
  const detailItem = visible.find((item) => item.id === detail);

  let list: ReactNode;
  if (!opened) {
    list = <p className="py-8 text-center text-sm text-neutral-500">Decrypting…</p>;
  } else if (visible.length === 0) {
    list = (
      <div className="empty-box flex flex-col items-center gap-3 p-8 text-sm text-neutral-500 dark:text-neutral-400">
        <p>Nothing here yet.</p>
        <button
          type="button"
          onClick={() => onAddOpen(true)}
          className="btn-primary flex h-11 items-center gap-1.5 px-4 text-sm sm:h-9"
        >
          <Plus size={16} aria-hidden /> Add your first item
        </button>
      </div>
    );
  } else if (matching.length === 0) {
    list = (
      <div className="empty-box p-8 text-sm text-neutral-500 dark:text-neutral-400">
        No matches for "<span className="whitespace-pre-wrap">{search}</span>".
      </div>
    );
  } else {
    list = (
      <ul aria-label="Vault items" className="grid grid-cols-1 gap-2 sm:grid-cols-2 lg:grid-cols-3">
        {matching.map((item) => (
          <ItemCard
            key={item.id}
            item={item}
            revealed={revealed === item.id}
            onReveal={(shown) => onReveal(shown ? item.id : null)}
            onOpen={() => setDetail(item.id)}
          />
        ))}
      </ul>
    );
  }

  const quiet =
    'btn-quiet flex h-11 items-center gap-1.5 px-2 text-sm font-medium text-neutral-500 sm:h-9 dark:text-neutral-400';
  return (
    <>
      <div className="flex items-center justify-between gap-2">
        <button
          type="button"
          onClick={() => onAddOpen(true)}
          className="accent-tint flex h-11 items-center gap-1.5 rounded-lg px-3 text-sm font-medium sm:h-9"
        >
          <Plus size={16} aria-hidden /> Add item
        </button>
        <div className="flex items-center gap-1">
          <button type="button" onClick={() => setChangingPin(true)} className={quiet}>
            <KeyRound size={16} aria-hidden /> Change PIN
          </button>
          <button type="button" onClick={onLock} className={quiet}>
            <Lock size={16} aria-hidden /> Lock now
          </button>
        </div>
      </div>
      {visible.length > 0 && (
        <input
          type="search"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          placeholder="Search vault…"
          aria-label="Search vault"
          dir="auto"
          className="field h-11 w-full sm:h-9"
        />
      )}
      {list}
      <UndoToasts items={undo.pending} onUndo={undo.undoDelete} onDismiss={undo.dismissDelete} />
      {detailItem && (
        <ItemDialog
          item={detailItem}
          onClose={() => setDetail(null)}
          onDelete={() => {
            undo.requestDelete(detailItem);
            setDetail(null);
          }}
        />
      )}
      {addOpen && (
        <AddItemDialog draft={draft} onDraft={setDraft} onClose={() => onAddOpen(false)} />
      )}
      {changingPin && (
        <ChangePinDialog
          sealed={opened ? sealed : undefined}
          onClose={() => setChangingPin(false)}
        />
      )}
    </>
  );
}
