// This device's Web Push subscription, made through the service worker that controls the
// pages and registered with the board service.
import { isDesktopHost } from '../platform';
import { ServiceError, serviceClient } from '../service';

/** Where the notifications tab stands in this web view. */
export type PushSupport = 'supported' | 'desktop-host' | 'none';

export function pushSupport(): PushSupport {
  // The desktop host never registers a service worker, so a ready registration never comes.
  if (isDesktopHost()) return 'desktop-host';
  if (typeof navigator === 'undefined' || typeof window === 'undefined') return 'none';
  return 'serviceWorker' in navigator && 'PushManager' in window ? 'supported' : 'none';
}

/** A base64url text (padding optional) as bytes, for the application server key. */
export function base64UrlToBytes(text: string): Uint8Array<ArrayBuffer> {
  const padded = text + '='.repeat((4 - (text.length % 4)) % 4);
  const binary = atob(padded.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function currentSubscription(): Promise<PushSubscription | null> {
  const registration = await navigator.serviceWorker.ready;
  return registration.pushManager.getSubscription();
}

export async function subscribePush(): Promise<void> {
  const permission = await Notification.requestPermission();
  if (permission !== 'granted') throw new Error('Notification permission was not granted.');
  const { public_key } = await serviceClient.get<{ public_key: string }>('/push/vapid-public-key');
  const registration = await navigator.serviceWorker.ready;
  const subscription = await registration.pushManager.subscribe({
    userVisibleOnly: true,
    applicationServerKey: base64UrlToBytes(public_key),
  });
  const { endpoint, keys } = subscription.toJSON();
  await serviceClient.post('/push/subscribe', {
    endpoint,
    p256dh: keys?.p256dh,
    auth: keys?.auth,
    user_agent: navigator.userAgent,
  });
}

export async function unsubscribePush(): Promise<void> {
  const subscription = await currentSubscription();
  if (!subscription) return;
  // The service forgets it first: a device that stops receiving but stays registered would
  // leave the service pushing into a void.
  try {
    await serviceClient.delete('/push/subscribe', { endpoint: subscription.endpoint });
  } catch (failure) {
    // Not found: the service already forgot it (a push service told it the address was gone).
    // Refusing would leave the switch stuck on for good.
    if (!(failure instanceof ServiceError && failure.status === 404)) throw failure;
  }
  await subscription.unsubscribe();
}
