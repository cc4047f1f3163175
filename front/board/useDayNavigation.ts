import { useState } from 'react';
import { isToday, shiftWeek } from '../ui';
import type { WeekBoard } from './types';

/** Which week and which of its days is shown, and the steps between them. */
export function useDayNavigation() {
  const [weekStart, setWeekStart] = useState<string | null>(null);
  const [selected, setSelected] = useState<number | null>(null);

  const locate = (week: WeekBoard | undefined) => {
    const days = week?.days ?? [];
    const todayIndex = days.findIndex((d) => isToday(d.date.slice(0, 10)));
    const shownIndex = selected ?? (todayIndex >= 0 ? todayIndex : 0);
    return { days, todayIndex, shownIndex, shownDay: days[shownIndex] };
  };

  const step = (week: WeekBoard | undefined, delta: number) => {
    if (!week) return;
    const { days, shownIndex } = locate(week);
    const target = shownIndex + delta;
    if (target < 0) {
      setWeekStart(shiftWeek(week.week_start.slice(0, 10), -1));
      setSelected(6);
    } else if (target > days.length - 1) {
      setWeekStart(shiftWeek(week.week_start.slice(0, 10), 1));
      setSelected(0);
    } else {
      setSelected(target);
    }
  };

  const backToToday = () => {
    setWeekStart(null);
    setSelected(null);
  };

  return { weekStart, locate, step, select: setSelected, backToToday };
}
