import { useState } from 'react';
import { addDays, isToday, shiftWeek, toDayKey } from '../ui';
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

  /** Shows a day by its key: in the shown week, or in the week that holds it. */
  const goTo = (week: WeekBoard | undefined, key: string, weekStartDay: number) => {
    const index = (week?.days ?? []).findIndex((d) => d.date.slice(0, 10) === key);
    if (index >= 0) {
      setSelected(index);
      return;
    }
    const back = (addDays(key, 0).getUTCDay() - weekStartDay + 7) % 7;
    setWeekStart(toDayKey(addDays(key, -back)));
    setSelected(back);
  };

  return { weekStart, locate, step, select: setSelected, goTo, backToToday };
}
