import {
  Baby,
  BookOpen,
  Briefcase,
  CalendarDays,
  Car,
  Code,
  Coffee,
  DollarSign,
  Dumbbell,
  Film,
  Gamepad2,
  Gift,
  GraduationCap,
  Heart,
  House,
  Leaf,
  Mail,
  Music,
  Palette,
  PawPrint,
  Phone,
  Plane,
  ShoppingCart,
  Star,
  Stethoscope,
  Users,
  Utensils,
  Wrench,
  type LucideIcon,
} from 'lucide-react';

export interface Category {
  id: number;
  name: string;
  icon: string;
}

/** The icon names a category may store, in the order the picker shows them. */
export const CATEGORY_ICONS = {
  Briefcase,
  Home: House,
  Heart,
  DollarSign,
  ShoppingCart,
  BookOpen,
  GraduationCap,
  Dumbbell,
  Utensils,
  Car,
  Plane,
  Music,
  Palette,
  Code,
  Wrench,
  Users,
  Baby,
  PawPrint,
  Gamepad2,
  Film,
  Coffee,
  Gift,
  Stethoscope,
  Leaf,
  Star,
  Phone,
  Mail,
  CalendarDays,
} as const satisfies Record<string, LucideIcon>;

export type CategoryIconName = keyof typeof CATEGORY_ICONS;

export const CATEGORY_ICON_NAMES = Object.keys(CATEGORY_ICONS) as CategoryIconName[];

/** The glyph for a stored icon name; the briefcase for a missing or unknown one. */
export function categoryIcon(name: string | null | undefined): LucideIcon {
  // Own keys only: a stored name like "constructor" must not reach Object's prototype.
  if (name && Object.hasOwn(CATEGORY_ICONS, name)) {
    return CATEGORY_ICONS[name as CategoryIconName];
  }
  return CATEGORY_ICONS.Briefcase;
}
