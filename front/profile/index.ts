// The profile screen: preferences, password and devices, push reminders, categories, export.
export { ProfileScreen } from './ProfileScreen';
