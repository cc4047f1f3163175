// The add form. Its fields belong to the unlocked view, so closing the form keeps them.
import { type Dispatch, type SetStateAction } from 'react';
import { Check, CircleAlert, Eye, EyeOff, Globe, Landmark, LoaderCircle, Plus } from 'lucide-react';
import { MessageBox } from '../style';
import { Dialog } from '../ui';
import { PasteButton } from './controls';
import type { VaultItemType } from './crypto';
import { DialogHeader } from './DialogHeader';
import { addVaultItem, MESSAGES } from './useVault';
import { hasArabicScript, isLinkOrEmpty, normaliseLink } from './view';

export interface Draft {
  type: VaultItemType;
  title: string;
  username: string;
  url: string;
  secret: string;
  note: string;
  secretShown: boolean;
  status: 'idle' | 'saving' | 'saved';
  message: string | null;
}

export const emptyDraft: Draft = {
  type: 'SITE',
  title: '',
  username: '',
  url: '',
  secret: '',
  note: '',
  secretShown: false,
  status: 'idle',
  message: null,
};

const SAVED_SHOWN_MS = 600;

export function AddItemDialog({
  draft,
  onDraft,
  onClose,
}: {
  draft: Draft;
  onDraft: Dispatch<SetStateAction<Draft>>;
  onClose: () => void;
}) {
  const set = (patch: Partial<Draft>) => onDraft((d) => ({ ...d, ...patch }));

  async function save() {
    const title = draft.title.trim();
    const secret = draft.secret.trim();
    if (!title || !secret) return;
    if (!isLinkOrEmpty(draft.url)) {
      set({ message: MESSAGES.badLink });
      return;
    }
    set({ message: null, status: 'saving' });
    try {
      await addVaultItem({
        type: draft.type,
        title,
        username: draft.username.trim(),
        url: normaliseLink(draft.url),
        secret,
        note: draft.note.trim(),
      });
    } catch {
      set({ status: 'idle', message: MESSAGES.saveFailed });
      return;
    }
    // The kind chosen and whether the secret shows stay for the next entry.
    onDraft((d) => ({ ...emptyDraft, type: d.type, secretShown: d.secretShown, status: 'saved' }));
    setTimeout(() => {
      onDraft((d) => ({ ...d, status: 'idle' }));
      onClose();
    }, SAVED_SHOWN_MS);
  }

  const kind = (type: VaultItemType, label: string, Icon: typeof Globe) => (
    <button
      type="button"
      aria-pressed={draft.type === type}
      onClick={() => set({ type })}
      className={`flex h-11 flex-1 items-center justify-center gap-1.5 rounded-lg border text-sm font-medium sm:h-9 ${
        draft.type === type
          ? 'accent-tint border-blue-300 dark:border-blue-300/40'
          : 'border-neutral-200 text-neutral-600 dark:border-neutral-700 dark:text-neutral-300'
      }`}
    >
      <Icon size={16} aria-hidden /> {label}
    </button>
  );
  const field = 'field h-11 w-full sm:h-9';
  const Shown = draft.secretShown ? EyeOff : Eye;

  return (
    <Dialog
      label="Add item"
      onClose={onClose}
      className="dialog-panel thin-scrollbar max-h-[90dvh] overflow-y-auto"
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (draft.status === 'idle') void save();
        }}
        className="flex flex-col gap-3"
      >
        <DialogHeader icon={<Plus size={18} aria-hidden />} title="Add item" onClose={onClose} />
        <div className="flex gap-2">
          {kind('SITE', 'Site', Globe)}
          {kind('BANK', 'Bank', Landmark)}
        </div>
        <input
          required
          value={draft.title}
          onChange={(e) => set({ title: e.target.value })}
          placeholder="Title (e.g. Gmail, Bank Melli)"
          aria-label="Title"
          dir="auto"
          className={field}
        />
        <div className="relative">
          <input
            value={draft.username}
            onChange={(e) => set({ username: e.target.value })}
            placeholder="Username / account (optional)"
            aria-label="Username"
            dir="auto"
            autoComplete="off"
            className={`${field} pr-10`}
          />
          <PasteButton onPaste={(username) => set({ username })} className="right-1" />
        </div>
        {draft.type === 'SITE' && (
          <div className="flex flex-col gap-1">
            <div className="relative">
              {/* Plain text: a bare "bank.example" is a link here, which a URL field refuses. */}
              <input
                type="text"
                inputMode="url"
                autoCapitalize="none"
                spellCheck={false}
                value={draft.url}
                onChange={(e) => set({ url: e.target.value })}
                placeholder="Site link (e.g. https://mail.google.com)"
                aria-label="Site link"
                className={`${field} pr-10`}
              />
              <PasteButton onPaste={(url) => set({ url })} className="right-1" />
            </div>
            <p className="text-xs text-neutral-500 dark:text-neutral-400">
              Saved encrypted too — lets you jump straight to the site.
            </p>
          </div>
        )}
        <div className="relative">
          <input
            required
            type={draft.secretShown ? 'text' : 'password'}
            value={draft.secret}
            onChange={(e) => set({ secret: e.target.value })}
            placeholder="Password / secret"
            aria-label="Password / secret"
            autoComplete="new-password"
            className={`${field} pr-20`}
          />
          <PasteButton onPaste={(secret) => set({ secret })} className="right-9" />
          <button
            type="button"
            aria-label={draft.secretShown ? 'Hide password' : 'Show password'}
            onClick={() => set({ secretShown: !draft.secretShown })}
            className="btn-quiet btn-quiet-round absolute top-1/2 right-1 flex size-8 -translate-y-1/2 items-center justify-center"
          >
            <Shown size={16} aria-hidden />
          </button>
        </div>
        {hasArabicScript(draft.secret) && (
          <div role="status" className="message-warning">
            <CircleAlert aria-hidden className="mt-0.5 h-4 w-4 shrink-0" />
            <span dir="rtl" lang="fa" className="min-w-0 flex-1">
              حروفِ فارسی در پسورد هست — شاید کیبورد اشتباهی روی فارسیه؟
            </span>
          </div>
        )}
        <textarea
          rows={2}
          value={draft.note}
          onChange={(e) => set({ note: e.target.value })}
          placeholder="Notes (optional) — e.g. security questions, card number"
          aria-label="Notes"
          dir="auto"
          className="field w-full resize-y"
        />
        {draft.message && <MessageBox>{draft.message}</MessageBox>}
        <button
          type="submit"
          disabled={draft.status !== 'idle'}
          className="btn-primary flex h-11 w-full items-center justify-center gap-2 text-sm sm:h-10"
        >
          {draft.status === 'saving' && (
            <>
              <LoaderCircle size={16} aria-hidden className="animate-spin" /> Saving…
            </>
          )}
          {draft.status === 'saved' && (
            <>
              <Check size={16} aria-hidden /> Saved
            </>
          )}
          {draft.status === 'idle' && 'Save'}
        </button>
      </form>
    </Dialog>
  );
}
