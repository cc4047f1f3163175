// Google's three endpoints for the desktop sign-in, on loopback: the authorization endpoint sends
// the browser back to the host's listener with a code (or, for the client id "decline", with the
// error a user's refusal gives); the token endpoint trades the code for an RS256 ID token once
// the PKCE verifier matches; the key set publishes the key that signed it.
import {
  createHash,
  createSign,
  generateKeyPairSync,
  randomBytes,
} from "node:crypto";
import { createServer } from "node:http";

export async function fakeGoogle({
  sub = "google-sub-e2e",
  email = "e2e@example.test",
} = {}) {
  const { privateKey, publicKey } = generateKeyPairSync("rsa", {
    modulusLength: 2048,
  });
  const kid = randomBytes(8).toString("hex");
  const jwks = {
    keys: [
      { ...publicKey.export({ format: "jwk" }), kid, alg: "RS256", use: "sig" },
    ],
  };
  const codes = new Map();
  const tokenRequests = [];

  const idToken = (aud) => {
    const b64 = (v) => Buffer.from(JSON.stringify(v)).toString("base64url");
    const now = Math.floor(Date.now() / 1000);
    const input = `${b64({ alg: "RS256", kid, typ: "JWT" })}.${b64({
      iss: "https://accounts.google.com",
      aud,
      sub,
      email,
      email_verified: true,
      name: "Desktop Person",
      iat: now,
      exp: now + 3600,
    })}`;
    return `${input}.${createSign("RSA-SHA256").update(input).sign(privateKey).toString("base64url")}`;
  };

  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      if (url.pathname === "/o/oauth2/v2/auth") {
        const q = url.searchParams;
        const back = new URL(q.get("redirect_uri"));
        if (q.get("client_id") === "decline") {
          back.search = new URLSearchParams({
            error: "access_denied",
            state: q.get("state"),
          });
        } else {
          const code = randomBytes(12).toString("base64url");
          codes.set(code, {
            clientId: q.get("client_id"),
            challenge: q.get("code_challenge"),
            redirectUri: q.get("redirect_uri"),
          });
          back.search = new URLSearchParams({ code, state: q.get("state") });
        }
        res.writeHead(302, { location: back.toString() });
        return res.end();
      }
      if (url.pathname === "/token" && req.method === "POST") {
        const form = new URLSearchParams(body);
        tokenRequests.push(form);
        const grant = codes.get(form.get("code") ?? "");
        codes.delete(form.get("code") ?? "");
        const verifier = createHash("sha256")
          .update(form.get("code_verifier") ?? "")
          .digest("base64url");
        const good =
          grant &&
          grant.challenge === verifier &&
          grant.clientId === form.get("client_id") &&
          grant.redirectUri === form.get("redirect_uri") &&
          form.get("grant_type") === "authorization_code";
        res.writeHead(good ? 200 : 400, { "content-type": "application/json" });
        return res.end(
          JSON.stringify(
            good
              ? { id_token: idToken(grant.clientId), access_token: "unused" }
              : { error: "invalid_grant" },
          ),
        );
      }
      if (url.pathname === "/certs") {
        res.writeHead(200, {
          "content-type": "application/json",
          "cache-control": "public, max-age=3600",
        });
        return res.end(JSON.stringify(jwks));
      }
      res.writeHead(404);
      res.end();
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    tokenRequests,
    authorizationEndpoint: `${base}/o/oauth2/v2/auth`,
    tokenEndpoint: `${base}/token`,
    jwksUrl: `${base}/certs`,
    // The host's flags that send its sign-in here.
    hostArgs: (browser) => [
      `--google-authorization-endpoint=${base}/o/oauth2/v2/auth`,
      `--google-token-endpoint=${base}/token`,
      `--browser=${browser}`,
      "--sign-in-wait-ms=20000",
    ],
    close: () => new Promise((r) => server.close(r)),
  };
}
