import { describe, expect, it } from 'vitest';
import { providerReturn } from './ProviderSignIn';

describe("the way back from the household's provider", () => {
  it('reads the session or the refusal, and lands only on a path of this site', () => {
    expect(providerReturn('#oidc_token=abc%2Bd&return_to=%2Fapp%2Fprofile')).toEqual({
      token: 'abc+d',
      error: undefined,
      to: '/app/profile',
    });
    expect(providerReturn('#oidc_error=Not%20allowed').error).toBe('Not allowed');
    for (const away of ['https://evil.example/', '//evil.example', 'app'])
      expect(providerReturn(`#oidc_token=t&return_to=${encodeURIComponent(away)}`).to).toBe('/app');
    expect(providerReturn('')).toEqual({ token: undefined, error: undefined, to: '/app' });
  });
});
