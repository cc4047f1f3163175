import { Link } from 'react-router';

export const ctaButton =
  'btn-primary inline-flex w-full max-w-80 items-center justify-center px-6 py-3 text-sm sm:w-auto sm:max-w-none';

/** The landing page's signed-in call to action. The stored landing page keeps it as a template
 *  too, so that its own script can show it without React. */
export function SignedInCallToAction({ name }: { name: string }) {
  return (
    <>
      <p className="text-lg font-medium text-neutral-700 dark:text-neutral-200">
        {/* The name keeps its own direction inside the English greeting. */}
        Hi <bdi>{name}</bdi> 👋
      </p>
      <Link to="/app" className={ctaButton}>
        Go check your board
      </Link>
    </>
  );
}
