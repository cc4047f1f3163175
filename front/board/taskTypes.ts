import {
  CalendarDays,
  MapPin,
  Phone,
  ShoppingCart,
  SquareCheckBig,
  Wallet,
  type LucideIcon,
} from 'lucide-react';
import type { TaskType } from './types';

export interface TaskTypeInfo {
  value: TaskType;
  label: string;
  Icon: LucideIcon;
}

/** The kinds of task, in menu order. */
export const TASK_TYPES: readonly TaskTypeInfo[] = [
  { value: 'TASK', label: 'Task', Icon: SquareCheckBig },
  { value: 'APPOINTMENT', label: 'Appointment', Icon: CalendarDays },
  { value: 'SHOPPING', label: 'Shopping', Icon: ShoppingCart },
  { value: 'CALL', label: 'Call', Icon: Phone },
  { value: 'ERRAND', label: 'Errand', Icon: MapPin },
  { value: 'FINANCE', label: 'Finance', Icon: Wallet },
];

/** An unknown type is shown as a plain task. */
export function taskTypeInfo(type: string): TaskTypeInfo {
  return TASK_TYPES.find((t) => t.value === type) ?? (TASK_TYPES[0] as TaskTypeInfo);
}
