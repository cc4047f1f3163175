export { useUserStore } from './store';
export type { User, UserStore } from './store';
export { useCategories } from './useCategories';
export { CATEGORY_ICONS, CATEGORY_ICON_NAMES, categoryIcon } from './categories';
export type { Category, CategoryIconName } from './categories';
export { RequireSession } from './RequireSession';
export { PasswordField } from './PasswordField';
export { SignInScreen } from './SignInScreen';
