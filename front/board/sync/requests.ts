// Every board change is described once, as data: its kind, method, path and body. Actions
// send the description at once; the change queue stores the kind and payload and turns
// them back into the same description on replay.
import { serviceClient } from '../../service';

/** Changes that may wait in the queue when the service gave no answer. */
export type QueuedKind =
  | 'create'
  | 'complete'
  | 'uncomplete'
  | 'delete'
  | 'update_note'
  | 'toggle_important'
  | 'assign_today'
  | 'assign_day'
  | 'migrate'
  | 'rename'
  | 'set_estimate'
  | 'set_type'
  | 'set_category'
  // A request of the detail sheet (steps, reminder, timer) about a task that so far has only
  // a temporary id: it waits for the create, its method, path and body in the payload.
  | 'task_request';

/**
 * Changes that are never queued: they snap back when they get no answer. The sheet's
 * requests about a task only on this device are the exception (see `task_request`).
 */
export type DirectKind =
  | 'reorder'
  | 'save_reminder'
  | 'cancel_reminder'
  | 'add_step'
  | 'update_step'
  | 'remove_step'
  | 'breakdown'
  | 'start_work'
  | 'stop_work';

export type ChangeKind = QueuedKind | DirectKind;

export type Payload = Record<string, unknown>;

export interface ChangeRequest {
  kind: ChangeKind;
  method: 'POST' | 'PATCH' | 'DELETE';
  path: string;
  body?: Payload;
}

/** A queueable change as kept: kind, the task it is about (none for a create), payload. */
export interface QueuedChange {
  kind: QueuedKind;
  taskId?: number;
  payload: Payload;
  /** The task's title when the change was made: names the change should it be refused. */
  title?: string;
}

function without(payload: Payload, field: string): Payload {
  const rest = { ...payload };
  delete rest[field];
  return rest;
}

/** The request of a queueable change, for the given (already resolved) task id. */
export function describeChange(change: QueuedChange, taskId = change.taskId): ChangeRequest {
  const kind = change.kind;
  const task = `/tasks/${taskId}`;
  switch (kind) {
    case 'create':
      // The temporary id stays on this device; the service gives the real one.
      return { kind, method: 'POST', path: '/tasks', body: without(change.payload, 'temp_id') };
    case 'complete':
      return { kind, method: 'POST', path: `${task}/complete` };
    case 'uncomplete':
      return { kind, method: 'POST', path: `${task}/uncomplete` };
    case 'delete':
      return { kind, method: 'DELETE', path: task };
    case 'migrate':
      return { kind, method: 'POST', path: `${task}/migrate` };
    case 'update_note':
    case 'toggle_important':
    case 'assign_today':
    case 'assign_day':
    case 'rename':
    case 'set_estimate':
    case 'set_type':
    case 'set_category':
      return { kind, method: 'PATCH', path: task, body: change.payload };
    case 'task_request': {
      const p = change.payload as {
        method: ChangeRequest['method'];
        subpath: string;
        body?: Payload;
      };
      const request: ChangeRequest = { kind, method: p.method, path: `${task}${p.subpath}` };
      if (p.body !== undefined) request.body = p.body;
      return request;
    }
    default: {
      const unknown: never = kind;
      throw new Error(`No request for change kind ${String(unknown)}`);
    }
  }
}

/**
 * Sends a described change. A queueable one carries its operation id as Idempotency-Key,
 * so a repeat after a lost answer has the effect of the first attempt only.
 */
export function sendChange<R>(request: ChangeRequest, clientOpId?: string): Promise<R> {
  return serviceClient.request<R>(request.method, request.path, {
    body: request.body,
    headers: clientOpId ? { 'Idempotency-Key': clientOpId } : undefined,
  });
}

/** A fresh operation id (UUID v4), made before a change's first attempt. */
export function newClientOpId(): string {
  return crypto.randomUUID();
}
