// The lists the board shares with the service are written in C++ (server/domain/tasks.hpp):
// the front end's copies, the API description's enums and every action the service records
// must say the same.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { TASK_TYPES } from './taskTypes';
import {
  CUE_MAX,
  HISTORY_ACTIONS,
  HISTORY_LABELS,
  TASK_STATUSES,
  TASK_TYPE_VALUES,
  TITLE_MAX,
} from './types';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const read = (path: string) => readFileSync(resolve(root, path), 'utf8');
const header = read('server/domain/tasks.hpp');

function serviceList(name: string): string[] {
  const body = new RegExp(`${name}\\[\\]\\s*=\\s*\\{([^}]*)\\}`).exec(header)?.[1] ?? '';
  return [...body.matchAll(/"([^"]+)"/g)].map((m) => m[1]!);
}

const api = JSON.parse(read('server/api/openapi.json')) as {
  components: { schemas: Record<string, { properties: Record<string, { enum?: string[] }> }> };
  paths: Record<string, Record<string, unknown>>;
};
const schema = (name: string) => api.components.schemas[name]!.properties;
type Props = Record<string, { enum?: string[] }>;
type Operation = {
  requestBody: { content: { 'application/json': { schema: { properties: Props } } } };
};
const bodyType = (path: string, method: string) =>
  (api.paths[path]![method] as Operation).requestBody.content['application/json'].schema.properties
    .type?.enum;

describe('lists shared with the service', () => {
  it('task types: the board, its menu and the API description', () => {
    const service = serviceList('kTaskTypes');
    expect(service).toHaveLength(6);
    expect([...TASK_TYPE_VALUES]).toEqual(service);
    expect(TASK_TYPES.map((t) => t.value)).toEqual(service);
    expect(schema('Task').type!.enum).toEqual(service);
    expect(bodyType('/tasks', 'post')).toEqual(service);
    expect(bodyType('/tasks/{id}', 'patch')).toEqual(service);
  });

  it('length bounds: the board stops where the service refuses', () => {
    const bound = (name: string) =>
      Number(new RegExp(`${name}\\s*=\\s*(\\d+)`).exec(header)?.[1] ?? NaN);
    expect(bound('kMaxTitleLength')).toBe(TITLE_MAX);
    expect(bound('kMaxCueLength')).toBe(CUE_MAX);
    expect((schema('Task').cue as { maxLength?: number }).maxLength).toBe(CUE_MAX);
  });

  it('statuses', () => {
    const service = serviceList('kTaskStatuses');
    expect(service).toEqual(['TODO', 'INBOX', 'DONE']);
    expect([...TASK_STATUSES]).toEqual(service);
    expect(schema('Task').status!.enum).toEqual(service);
  });

  it('history actions: each labelled, each in the description, and each one the service records', () => {
    const service = serviceList('kHistoryActions');
    expect([...HISTORY_ACTIONS]).toEqual(service);
    expect(Object.keys(HISTORY_LABELS)).toEqual(service);
    expect(schema('HistoryEntry').action!.enum).toEqual(service);
    // Every action named where the service writes history.
    const recorded = new Set<string>();
    for (const file of readdirSync(resolve(root, 'server/domain'))) {
      if (!file.endsWith('.cpp')) continue;
      const code = read(`server/domain/${file}`);
      for (const call of code.matchAll(/(?:add_history\([^,]+,|history\.emplace\()([^;]*)/g)) {
        for (const m of call[1]!.matchAll(/"([A-Z_]+)"/g)) recorded.add(m[1]!);
      }
    }
    expect(recorded).toContain('RESCUED');
    expect(recorded).toContain('UNMARKED_IMPORTANT');
    for (const action of recorded) expect(service).toContain(action);
  });
});
