/** What the board, profile and vault screens show while they find out who is signed in. */
export function LoadingPlaceholder() {
  return (
    <div
      className="mx-auto w-full max-w-6xl p-3 sm:p-6"
      role="status"
      aria-live="polite"
      aria-label="Loading"
    >
      <div className="mb-4 flex items-center gap-2">
        <img
          src="/icons/icon-128.png"
          alt=""
          width={32}
          height={32}
          className="h-8 w-8 animate-spin-slow rounded-lg"
        />
        <span className="text-xl font-bold text-blue-600 dark:text-blue-400">Quorvia</span>
      </div>
      <div className="loading-block mb-4 h-24 animate-pulse rounded-2xl" />
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-4">
        <div className="loading-block h-64 animate-pulse rounded-xl" />
        <div className="loading-block hidden h-64 animate-pulse rounded-xl sm:block" />
        <div className="loading-block hidden h-64 animate-pulse rounded-xl lg:block" />
        <div className="loading-block hidden h-64 animate-pulse rounded-xl lg:block" />
      </div>
    </div>
  );
}
