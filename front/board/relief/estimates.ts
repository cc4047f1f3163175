// Estimates learned from the user's own finished work, and the words built from them. With no
// history the service learns nothing: no hint, no learned chip, no "planned" line.
import type { Task, TaskType } from '../types';

export interface Estimate {
  minutes: number;
  samples: number;
}

export interface LearnedEstimates {
  by_type: Record<string, Estimate>;
  by_category: Record<string, Estimate>;
  day_capacity: number;
  usual_day_minutes: number | null;
}

/** Type labels in the plural, as the start of a sentence. */
const TYPE_PLURALS: Record<TaskType, string> = {
  TASK: 'Tasks',
  APPOINTMENT: 'Appointments',
  SHOPPING: 'Shopping trips',
  CALL: 'Calls',
  ERRAND: 'Errands',
  FINANCE: 'Finance tasks',
};

/** "45m", "2h", "2h 10m". */
export function formatMinutes(total: number): string {
  const hours = Math.floor(total / 60);
  const minutes = total % 60;
  if (hours === 0) return `${minutes}m`;
  return minutes === 0 ? `${hours}h` : `${hours}h ${minutes}m`;
}

/** What the user's history says a task of this type and category takes; category wins. */
export function learnedMinutes(
  estimates: LearnedEstimates | undefined,
  type: string,
  categoryId: number | null,
): number | null {
  if (!estimates) return null;
  const byCategory = categoryId === null ? undefined : estimates.by_category[String(categoryId)];
  return byCategory?.minutes ?? estimates.by_type[type]?.minutes ?? null;
}

/** The hint under the capture bar, or null when nothing is learned for the choice. */
export function captureHint(
  estimates: LearnedEstimates | undefined,
  type: string,
  category: { id: number; name: string } | null,
): string | null {
  if (!estimates) return null;
  const byCategory = category ? estimates.by_category[String(category.id)] : undefined;
  if (category && byCategory)
    return `${category.name} tasks usually take you about ${byCategory.minutes} min.`;
  const byType = estimates.by_type[type];
  const plural = (TYPE_PLURALS as Record<string, string | undefined>)[type];
  if (byType && plural) return `${plural} usually take you about ${byType.minutes} min.`;
  return null;
}

/** Below this many estimated tasks a day is never called more than usual: one long task is not a plan. */
const NUDGE_AFTER_ESTIMATES = 3;

/**
 * What the person planned for a day's open tasks: only the estimates they set. A learned figure
 * is a guess about them, not their plan, so it never adds to this. Null when none is set.
 */
export function plannedMinutes(tasks: readonly Task[]): { minutes: number; count: number } | null {
  let minutes = 0;
  let count = 0;
  for (const task of tasks) {
    if (task.status === 'DONE' || task.estimate_min === null) continue;
    minutes += task.estimate_min;
    count += 1;
  }
  return count > 0 ? { minutes, count } : null;
}

/** The line beside a day's date: "≈ 2h 10m planned", with a calm nudge past a usual day. */
export function plannedLine(
  tasks: readonly Task[],
  estimates: LearnedEstimates | undefined,
): string | null {
  const planned = plannedMinutes(tasks);
  if (planned === null) return null;
  const line = `≈ ${formatMinutes(planned.minutes)} planned`;
  const usual = estimates?.usual_day_minutes ?? null;
  if (usual !== null && planned.minutes > usual && planned.count >= NUDGE_AFTER_ESTIMATES)
    return `${line} — more than a usual day. Pick the one that matters most.`;
  return line;
}
