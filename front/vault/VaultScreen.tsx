// The vault page: warnings and the choice of a PIN, the PIN entry, and the unlocked view.
import { useState, type ComponentType, type ReactNode } from 'react';
import { Link } from 'react-router';
import { ArrowLeft, Lock, ShieldAlert } from 'lucide-react';
import { useUserStore } from '../account';
import { LoadingPlaceholder, MessageBox } from '../style';
import { useMediaQuery, WIDE } from '../ui';
import { BackAndConfirm, PinPad } from './controls';
import { UnlockedView } from './UnlockedView';
import { useVault } from './useVault';
import { PIN_LENGTH } from './view';

export interface VaultChrome {
  /** The signed-in bottom bar; given no add handler, its centre button leads to the board. */
  BottomNav: ComponentType;
}

function Card({ prompt, children }: { prompt: string; children: ReactNode }) {
  return (
    <section className="card flex flex-col gap-4">
      <p className="text-center text-sm text-neutral-600 dark:text-neutral-300">{prompt}</p>
      {children}
    </section>
  );
}

function Warnings({ onAcknowledge }: { onAcknowledge: () => void }) {
  return (
    <section className="flex flex-col gap-4">
      <div className="rounded-2xl border border-amber-300 bg-amber-50 p-4 text-amber-800 dark:border-amber-900 dark:bg-amber-950/30 dark:text-amber-200">
        <h3 className="mb-2 flex items-center gap-2 text-base font-semibold">
          <ShieldAlert size={20} aria-hidden /> Read this before you start
        </h3>
        <ul className="list-disc space-y-1.5 pl-5 text-sm">
          <li>
            Your PIN encrypts everything in this vault on your device — it never leaves your
            browser.
          </li>
          <li>
            <strong>We never store your PIN, anywhere.</strong> Not even a hash of it. There is no
            "forgot PIN" option.
          </li>
          <li>
            <strong>If you forget it, everything in the vault is permanently unrecoverable.</strong>{' '}
            Not by you, not by us.
          </li>
          <li>The vault locks itself whenever you leave or reload this tab.</li>
        </ul>
      </div>
      <button type="button" onClick={onAcknowledge} className="btn-primary h-11 w-full">
        I understand — set it up
      </button>
    </section>
  );
}

export function VaultScreen({ chrome }: { chrome: VaultChrome }) {
  const token = useUserStore((s) => s.token);
  const wide = useMediaQuery(WIDE);
  const vault = useVault(token);
  const [acknowledged, setAcknowledged] = useState(false);
  const [step, setStep] = useState<'pin' | 'confirm'>('pin');
  // These two belong to the page, so they come back after the next unlock.
  const [revealed, setRevealed] = useState<number | null>(null);
  const [addOpen, setAddOpen] = useState(false);
  const { BottomNav } = chrome;

  if (vault.state === 'loading' || vault.statusLoading) return <LoadingPlaceholder />;

  const message = vault.message ? <MessageBox>{vault.message}</MessageBox> : null;
  let block: ReactNode;
  if (vault.state === 'onboarding' && !acknowledged) {
    block = <Warnings onAcknowledge={() => setAcknowledged(true)} />;
  } else if (vault.state === 'onboarding') {
    const confirming = step === 'confirm';
    block = (
      <Card prompt={confirming ? 'Confirm your PIN' : 'Choose a PIN (at least 4 digits)'}>
        <PinPad
          value={confirming ? vault.confirm : vault.pin}
          onChange={confirming ? vault.setConfirm : vault.setPin}
        />
        {message}
        {confirming ? (
          <BackAndConfirm
            onBack={() => {
              vault.setConfirm('');
              vault.setMessage(null);
              setStep('pin');
            }}
            confirmDisabled={vault.confirm.length < PIN_LENGTH}
            onConfirm={() => void vault.setUp(vault.pin, vault.confirm)}
          >
            Create vault
          </BackAndConfirm>
        ) : (
          <button
            type="button"
            className="btn-primary h-11 w-full"
            disabled={vault.pin.length < PIN_LENGTH}
            onClick={() => {
              vault.setMessage(null);
              setStep('confirm');
            }}
          >
            Continue
          </button>
        )}
      </Card>
    );
  } else if (vault.state === 'locked') {
    block = (
      <Card prompt="Enter your PIN to unlock the vault.">
        <PinPad value={vault.pin} onChange={vault.setPin} />
        {message}
        <button
          type="button"
          className="btn-primary h-11 w-full"
          disabled={vault.pin.length < PIN_LENGTH}
          onClick={() => void vault.unlock(vault.pin)}
        >
          Unlock
        </button>
      </Card>
    );
  } else {
    block = (
      <UnlockedView
        opened={vault.opened}
        sealed={vault.sealed}
        onLock={vault.lock}
        revealed={revealed}
        onReveal={setRevealed}
        addOpen={addOpen}
        onAddOpen={setAddOpen}
      />
    );
  }

  const unlocked = vault.state === 'unlocked';
  return (
    <>
      <main
        className={`mx-auto flex w-full flex-col gap-4 p-4 pb-24 sm:p-6 sm:pb-24 lg:pb-6 ${
          unlocked ? 'max-w-4xl' : 'max-w-md'
        }`}
      >
        <Link
          to="/app"
          className="flex w-fit items-center gap-1 text-xs text-neutral-500 hover:text-neutral-700 dark:text-neutral-400 dark:hover:text-neutral-200"
        >
          <ArrowLeft size={14} aria-hidden /> Back to board
        </Link>
        <h1 className="flex items-center gap-2 text-xl font-semibold text-neutral-900 dark:text-neutral-50">
          <Lock size={20} aria-hidden className="text-blue-600 dark:text-blue-400" />
          Confidential Vault
        </h1>
        {block}
      </main>
      {!wide && <BottomNav />}
    </>
  );
}
