import { lazy } from 'react';
export { useUserStore } from './store';
export type { User, UserStore } from './store';
export { useCategories } from './useCategories';
export { CATEGORY_ICONS, CATEGORY_ICON_NAMES, categoryIcon } from './categories';
export type { Category, CategoryIconName } from './categories';
export { RequireSession } from './RequireSession';
export { PasswordField } from './PasswordField';

// The sign-in screen (with first-run set-up) loads when it is shown, so the public pages never
// download it.
export const SignInScreen = lazy(() =>
  import('./AuthScreen').then((m) => ({ default: m.AuthScreen })),
);
