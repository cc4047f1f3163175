import type { InputHTMLAttributes, ReactNode } from 'react';
import { PasswordField } from './PasswordField';

const PLAIN_TITLE =
  'mt-4 text-2xl font-semibold tracking-tight text-neutral-900 dark:text-neutral-50';
const BRAND_TITLE =
  'mt-4 bg-linear-to-r from-blue-500 to-blue-600 bg-clip-text text-2xl font-semibold tracking-tight text-transparent';

/** The page around an account form: a narrow card under the app's icon, a title and a line.
 *  `brand`: the title in the product's colours. `before`: what stands above the card. */
export function AccountCard({
  title,
  subtitle,
  brand = false,
  before,
  children,
}: {
  title: string;
  subtitle: string;
  brand?: boolean;
  before?: ReactNode;
  children: ReactNode;
}) {
  return (
    <main className="flex min-h-dvh flex-col items-center justify-center px-4 py-10">
      <div className="w-full max-w-sm">
        {before}
        <div className="card p-8">
          <div className="flex flex-col items-center text-center">
            <img
              src="/icons/icon-128.png"
              alt="Quorvia"
              width={64}
              height={64}
              className="h-16 w-16 rounded-2xl shadow-lg shadow-blue-500/20"
            />
            <h1 className={brand ? BRAND_TITLE : PLAIN_TITLE}>{title}</h1>
            <p className="mt-1 text-sm text-neutral-500 dark:text-neutral-400">{subtitle}</p>
          </div>
          {children}
        </div>
      </div>
    </main>
  );
}

type FieldProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'aria-label' | 'className'> & {
  label: string;
};

/** One field of an account form. Its label is what screen readers say and, unless a longer hint
 *  is given, what the empty field shows; a password field has its show/hide button. */
export function Field({ label, type = 'text', placeholder = label, ...inputProps }: FieldProps) {
  const props = { ...inputProps, placeholder, 'aria-label': label, className: 'field w-full' };
  return type === 'password' ? <PasswordField {...props} /> : <input type={type} {...props} />;
}

/** The form's error, read out as it appears. `keepLine`: while there is none its line is held
 *  open, so that its arrival moves no field under the pointer. */
export function FormError({ text, keepLine = false }: { text: string | null; keepLine?: boolean }) {
  if (text)
    return (
      <div role="alert" className="message-error justify-center text-center" dir="auto">
        {text}
      </div>
    );
  return keepLine ? (
    <div aria-hidden className="message-error invisible">
      &nbsp;
    </div>
  ) : null;
}
