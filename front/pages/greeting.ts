import type { User } from '../account';

/** "Hi " and the name, else the mobile number, else "there". */
export function greetingName(user: Pick<User, 'name' | 'mobile'> | null): string {
  if (user?.name) return user.name;
  if (user?.mobile) return user.mobile;
  return 'there';
}
