// The scopes of tokens and feeds are written in C++ (server/domain/access.hpp): the profile's
// copies and the API description's must say the same.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { TOKEN_SCOPES } from './ApiTokensBlock';
import { FEED_SCOPES, feedAddress } from './CalendarFeedsBlock';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const read = (path: string) => readFileSync(resolve(root, path), 'utf8');
const header = read('server/domain/access.hpp');

function serviceList(name: string): string[] {
  const body = new RegExp(`${name}\\s*=\\s*\\{([^}]*)\\}`).exec(header)?.[1] ?? '';
  return [...body.matchAll(/"([^"]+)"/g)].map((m) => m[1]!);
}

type Schema = { properties: Record<string, { enum?: string[]; items?: { enum?: string[] } }> };
const api = JSON.parse(read('server/api/openapi.json')) as {
  components: { schemas: Record<string, Schema> };
};
const schema = (name: string) => api.components.schemas[name]!.properties;

describe('connections', () => {
  it('token scopes: the service, the profile and the API description', () => {
    const service = serviceList('kTokenScopes');
    expect(service).toHaveLength(4);
    expect(TOKEN_SCOPES.map((s) => s.scope)).toEqual(service);
    expect(schema('ApiToken').scopes!.items!.enum).toEqual(service);
  });

  it('feed scopes: the service, the profile and the API description', () => {
    const service = serviceList('kFeedScopes');
    expect(service).toHaveLength(3);
    expect(FEED_SCOPES.map((s) => s.scope)).toEqual(service);
    expect(schema('CalendarFeed').scope!.enum).toEqual(service);
  });

  it("a feed's address sits beside the API, on the service's origin", () => {
    expect(feedAddress('/feeds/abc.ics', 'http://127.0.0.1:8787/api')).toBe(
      'http://127.0.0.1:8787/feeds/abc.ics',
    );
    expect(feedAddress('/feeds/abc.ics', 'https://board.example/api')).toBe(
      'https://board.example/feeds/abc.ics',
    );
  });
});
