#!/usr/bin/env node
// Stands in for the user's browser in the desktop tests: takes the authorization URL the host
// opens and comes straight back to its loopback redirect, as Google would after consent.
// The client id picks the behaviour: "decline" returns an error, anything else a code. The
// code is the PKCE challenge itself, so the fake token endpoint can check the verifier.
const url = new URL(process.argv[2]);
const q = url.searchParams;
const back = new URL(q.get('redirect_uri'));
if (q.get('client_id') === 'decline') {
  back.search = new URLSearchParams({ error: 'access_denied', state: q.get('state') }).toString();
} else {
  back.search = new URLSearchParams({
    code: q.get('code_challenge'),
    state: q.get('state'),
  }).toString();
}
await fetch(back)
  .then((r) => r.text())
  .catch(() => {});
