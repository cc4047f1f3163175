// A small loopback proxy in front of the board service, so a test can make the service
// unreachable (/api refused, pages still served) or lose one answer after the service
// has committed the request.
import { createServer, request as forward, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { test as base } from './fixtures';

export interface ServiceProxy {
  baseURL: string;
  /** While true, every /api request is cut off without an answer. */
  refuseApi: boolean;
  /** The next request whose method and path match reaches the service; its answer is lost. */
  dropNextAnswer(method: string, path: RegExp): Promise<void>;
  /**
   * The next matching request reaches the service and its answer is held back; resolves once
   * the service has answered, with a way to pass the answer on late or to lose it.
   */
  holdNextAnswer(method: string, path: RegExp): Promise<HeldAnswer>;
  /**
   * The next matching requests are answered by the proxy itself, one canned answer each, and
   * never reach the service (a busy or failing service, a refusal); later ones pass.
   */
  answerNext(method: string, path: RegExp, answers: CannedAnswer[]): void;
  close(): Promise<void>;
}

export interface CannedAnswer {
  status: number;
  headers?: Record<string, string>;
  body?: unknown;
}

export interface HeldAnswer {
  release(): void;
  drop(): void;
}

type Catch = { method: string; path: RegExp; answered: (held: HeldAnswer) => void };

export async function startProxy(target: string): Promise<ServiceProxy> {
  const upstream = new URL(target);
  let held: Catch | null = null;
  const canned: { method: string; path: RegExp; answers: CannedAnswer[] }[] = [];
  const state = { refuseApi: false };

  const server: Server = createServer((req, res) => {
    const path = (req.url ?? '/').split('?')[0]!;
    if (state.refuseApi && path.startsWith('/api/')) {
      req.socket.destroy();
      return;
    }
    const rule = canned.find((c) => c.method === req.method && c.path.test(path));
    const answer = rule?.answers.shift();
    if (answer) {
      req.resume();
      const body = answer.body === undefined ? '' : JSON.stringify(answer.body);
      res.writeHead(answer.status, {
        'Content-Type': 'application/json',
        'Access-Control-Allow-Origin': req.headers.origin ?? '*',
        ...answer.headers,
      });
      res.end(body);
      return;
    }
    const holding = held && held.method === req.method && held.path.test(path) ? held : null;
    if (holding) held = null;
    const out = forward(
      {
        host: upstream.hostname,
        port: upstream.port,
        method: req.method,
        path: req.url,
        headers: req.headers,
      },
      (answer) => {
        if (holding) {
          // The service has answered, so it has committed; the page waits for the test.
          const body: Buffer[] = [];
          answer.on('data', (chunk: Buffer) => body.push(chunk));
          answer.on('end', () =>
            holding.answered({
              release: () => {
                res.writeHead(answer.statusCode ?? 502, answer.headers);
                res.end(Buffer.concat(body));
              },
              drop: () => req.socket.destroy(),
            }),
          );
          return;
        }
        res.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(res);
      },
    );
    out.on('error', () => req.socket.destroy());
    req.pipe(out);
  });
  const hold = (method: string, path: RegExp) =>
    new Promise<HeldAnswer>((answered) => {
      held = { method, path, answered };
    });
  await new Promise<void>((ready) => server.listen(0, '127.0.0.1', ready));
  const { port } = server.address() as AddressInfo;

  return {
    baseURL: `http://127.0.0.1:${port}`,
    get refuseApi() {
      return state.refuseApi;
    },
    set refuseApi(value: boolean) {
      state.refuseApi = value;
    },
    holdNextAnswer: hold,
    answerNext: (method, path, answers) => {
      canned.push({ method, path, answers: [...answers] });
    },
    dropNextAnswer: async (method, path) => (await hold(method, path)).drop(),
    close: () =>
      new Promise((closed) => {
        server.closeAllConnections();
        server.close(() => closed());
      }),
  };
}

/** The test with its pages served through a proxy of this worker's service. */
export const proxiedTest = base.extend<{ serviceProxy: ServiceProxy }>({
  serviceProxy: async ({ service }, use) => {
    const proxy = await startProxy(service.baseURL);
    await use(proxy);
    await proxy.close();
  },
  baseURL: async ({ serviceProxy: proxy }, use) => {
    await use(proxy.baseURL);
  },
});
