// Change of PIN: the current PIN is tested afresh, then a new one is chosen and confirmed, and
// everything is re-sealed in memory and sent in one request.
import { useState } from 'react';
import { KeyRound } from 'lucide-react';
import { MessageBox } from '../style';
import { Dialog } from '../ui';
import { BackAndConfirm, PinPad } from './controls';
import type { VaultItem } from './crypto';
import { DialogHeader } from './DialogHeader';
import { countUnopenable } from './rekey';
import { changePin, MESSAGES, testPin, type TestedPin } from './useVault';
import { PIN_LENGTH } from './view';

type Step = 'old' | 'pin' | 'confirm';

const PROGRESS_EVERY_MS = 100;

const PROMPTS: Record<Step, string> = {
  old: 'Enter your current PIN to continue.',
  pin: 'Choose a new PIN (at least 4 digits). Everything in the vault will be re-encrypted.',
  confirm: 'Confirm your new PIN.',
};

/** What the user should know before confirming: items that will stay as they are stored. */
export function unopenableNotice(count: number): string | null {
  if (count === 0) return null;
  return count === 1
    ? "1 item couldn't be decrypted with your current PIN. It will be kept exactly as stored, and the new PIN won't open it."
    : `${count} items couldn't be decrypted with your current PIN. They will be kept exactly as stored, and the new PIN won't open them.`;
}

export function ChangePinDialog({
  sealed,
  onClose,
}: {
  /** The stored list as last read, once it has been opened; undefined until then. */
  sealed: VaultItem[] | undefined;
  onClose: () => void;
}) {
  const [step, setStep] = useState<Step>('old');
  const [pins, setPins] = useState({ old: '', pin: '', confirm: '' });
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<[number, number] | null>(null);
  const [tested, setTested] = useState<TestedPin | null>(null);
  const [unopenable, setUnopenable] = useState(0);

  async function checkCurrent() {
    setMessage(null);
    setBusy(true);
    try {
      const passed = await testPin(pins.old);
      if (!passed) {
        setMessage(MESSAGES.wrongPin);
        setPins((p) => ({ ...p, old: '' }));
        return;
      }
      setTested(passed);
      setUnopenable(sealed ? await countUnopenable(sealed, passed.key) : 0);
      setStep('pin');
    } catch {
      setMessage(MESSAGES.verifyFailed);
    } finally {
      setBusy(false);
    }
  }

  async function save() {
    setMessage(null);
    if (!tested || !sealed) return;
    if (pins.pin !== pins.confirm) {
      setMessage(MESSAGES.mismatch);
      setPins((p) => ({ ...p, confirm: '' }));
      return;
    }
    setBusy(true);
    setProgress(null);
    try {
      // Drawn a few times a second at most: a redraw per item would cost more than its sealing.
      let shown = 0;
      await changePin(sealed, tested, pins.pin, (done, total) => {
        const now = performance.now();
        if (done < total && now - shown < PROGRESS_EVERY_MS) return;
        shown = now;
        setProgress([done, total]);
      });
    } catch {
      setMessage(MESSAGES.changeFailed);
      setBusy(false);
      return;
    }
    onClose();
  }

  const notice = step !== 'old' ? unopenableNotice(unopenable) : null;
  const value = pins[step];
  const enough = value.length >= PIN_LENGTH;
  return (
    <Dialog label="Change PIN" onClose={onClose}>
      <div className="flex flex-col gap-4">
        <DialogHeader
          icon={<KeyRound size={18} aria-hidden />}
          title="Change PIN"
          onClose={onClose}
        />
        <p className="text-sm text-neutral-500 dark:text-neutral-400">{PROMPTS[step]}</p>
        <PinPad value={value} onChange={(v) => setPins((p) => ({ ...p, [step]: v }))} />
        {notice && <MessageBox kind="warning">{notice}</MessageBox>}
        {message && <MessageBox>{message}</MessageBox>}
        {step === 'old' && (
          <button
            type="button"
            className="btn-primary h-11 w-full"
            disabled={!enough || busy}
            onClick={() => void checkCurrent()}
          >
            {busy ? 'Checking…' : 'Continue'}
          </button>
        )}
        {step === 'pin' && (
          <button
            type="button"
            className="btn-primary h-11 w-full"
            disabled={!enough}
            onClick={() => setStep('confirm')}
          >
            Continue
          </button>
        )}
        {step === 'confirm' && (
          <BackAndConfirm
            backDisabled={busy}
            onBack={() => {
              setPins((p) => ({ ...p, confirm: '' }));
              setMessage(null);
              setStep('pin');
            }}
            confirmDisabled={!enough || busy}
            onConfirm={() => void save()}
          >
            {!busy
              ? 'Save new PIN'
              : progress
                ? `Re-encrypting… ${progress[0]} / ${progress[1]}`
                : 'Re-encrypting…'}
          </BackAndConfirm>
        )}
      </div>
    </Dialog>
  );
}
