// Both pages carry their own look: the not-found page follows the system's light or dark
// preference (not the stored theme) and the offline page is always dark, with no fonts or
// style sheets of ours, since it must show when nothing else can be fetched.

const NOT_FOUND_CSS = `
.nf{position:fixed;inset:0;z-index:50;display:flex;align-items:center;justify-content:center;background:#fff;color:#000;
font-family:system-ui,"Segoe UI",Roboto,Helvetica,Arial,sans-serif,"Apple Color Emoji","Segoe UI Emoji"}
.nf h1{display:inline-block;margin:0 20px 0 0;padding:0 23px 0 0;font-size:24px;font-weight:500;line-height:49px;
vertical-align:top;border-right:1px solid rgba(0,0,0,.3);letter-spacing:normal}
.nf h2{display:inline-block;margin:0;font-size:14px;font-weight:400;line-height:49px}
@media (prefers-color-scheme: dark){.nf{background:#000;color:#fff}.nf h1{border-right-color:rgba(255,255,255,.3)}}`;

export function NotFoundPage() {
  return (
    <main className="nf">
      <style>{NOT_FOUND_CSS}</style>
      <div>
        <h1>404</h1>
        <h2>This page could not be found.</h2>
      </div>
    </main>
  );
}

export const OFFLINE_CSS = `
.offline{position:fixed;inset:0;z-index:50;display:flex;align-items:center;justify-content:center;padding:24px;
text-align:center;background:#0a0a0a;color:#f5f5f5;font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,Arial,sans-serif}
.offline div{max-width:360px}
.offline h1{margin:0 0 8px;font-size:20px;letter-spacing:normal}
.offline p{margin:0;color:#a3a3a3;line-height:1.6}`;

export function OfflinePage() {
  return (
    <main className="offline">
      <style>{OFFLINE_CSS}</style>
      <div>
        <h1>You're offline</h1>
        <p>
          No internet connection. Once you're back online, everything will be right where you left
          it.
        </p>
      </div>
    </main>
  );
}
