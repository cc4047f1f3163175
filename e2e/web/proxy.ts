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
  close(): Promise<void>;
}

export async function startProxy(target: string): Promise<ServiceProxy> {
  const upstream = new URL(target);
  let drop: { method: string; path: RegExp; done: () => void } | null = null;
  const state = { refuseApi: false };

  const server: Server = createServer((req, res) => {
    const path = (req.url ?? '/').split('?')[0]!;
    if (state.refuseApi && path.startsWith('/api/')) {
      req.socket.destroy();
      return;
    }
    const dropping = drop && drop.method === req.method && drop.path.test(path) ? drop : null;
    if (dropping) drop = null;
    const out = forward(
      {
        host: upstream.hostname,
        port: upstream.port,
        method: req.method,
        path: req.url,
        headers: req.headers,
      },
      (answer) => {
        if (dropping) {
          // The service has answered, so it has committed: the page sees nothing.
          answer.resume();
          answer.on('end', () => {
            req.socket.destroy();
            dropping.done();
          });
          return;
        }
        res.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(res);
      },
    );
    out.on('error', () => req.socket.destroy());
    req.pipe(out);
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
    dropNextAnswer(method, path) {
      return new Promise((done) => {
        drop = { method, path, done };
      });
    },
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
