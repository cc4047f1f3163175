import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useUserStore, type User } from '../account';
import { serviceClient } from '../service';

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const CALENDARS = ['gregorian', 'jalali'] as const;
const SAVED_FOR_MS = 2000;

export interface GeneralValues {
  name: string;
  important_slots: number;
  calendar: 'gregorian' | 'jalali';
  week_start_day: number;
}

/** The form's values for a user record, or the defaults before one is known. */
export function generalValues(user: User | null): GeneralValues {
  if (!user) return { name: '', important_slots: 3, calendar: 'gregorian', week_start_day: 6 };
  return {
    name: user.name ?? '',
    important_slots: user.important_slots as number,
    calendar: user.calendar as GeneralValues['calendar'],
    week_start_day: user.week_start_day ?? 6,
  };
}

const label = 'block text-xs font-medium text-neutral-500 dark:text-neutral-400';
const hint = 'mt-0.5 text-xs text-neutral-500 dark:text-neutral-400';

export function GeneralForm() {
  const user = useUserStore((s) => s.user);
  const updateUser = useUserStore((s) => s.updateUser);
  const [values, setValues] = useState(() => generalValues(user));
  const [saved, setSaved] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  // A changed record (a save, a password set) replaces whatever was typed.
  useEffect(() => setValues(generalValues(user)), [user]);

  const set = <K extends keyof GeneralValues>(key: K, value: GeneralValues[K]) =>
    setValues((v) => ({ ...v, [key]: value }));

  const save = async (event: FormEvent) => {
    event.preventDefault();
    try {
      const answer = await serviceClient.patch<User>('/auth/profile', values);
      updateUser(answer);
      setSaved(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setSaved(false), SAVED_FOR_MS);
    } catch {
      // The fields keep what was typed and the button stays "Save"; a 401 ends the session.
    }
  };

  return (
    <form onSubmit={(e) => void save(e)} className="card space-y-4">
      <div>
        <label htmlFor="profile-name" className={label}>
          Name
        </label>
        <input
          id="profile-name"
          value={values.name}
          onChange={(e) => set('name', e.target.value)}
          placeholder="Your name"
          dir="auto"
          className="field mt-1 w-full"
        />
      </div>
      <div>
        <label htmlFor="profile-slots" className={label}>
          Important slots per day
        </label>
        <p id="profile-slots-hint" className={hint}>
          How many “important” tasks you allow yourself each day — keep it small.
        </p>
        <input
          id="profile-slots"
          type="number"
          min={1}
          max={10}
          step={1}
          aria-describedby="profile-slots-hint"
          value={values.important_slots ?? ''}
          onChange={(e) => set('important_slots', Number(e.target.value))}
          className="field mt-1 w-24"
        />
      </div>
      <fieldset>
        <legend className={label}>Calendar</legend>
        <p className={hint}>
          Dates shown on the board — Jalali is displayed with Latin month names (e.g. 2
          Ordibehesht).
        </p>
        <div className="mt-1 flex gap-2">
          {CALENDARS.map((calendar) => (
            <button
              key={calendar}
              type="button"
              aria-pressed={values.calendar === calendar}
              onClick={() => set('calendar', calendar)}
              className={`h-11 flex-1 rounded-lg text-sm font-medium capitalize sm:h-9 ${
                values.calendar === calendar
                  ? 'btn-primary'
                  : 'border border-neutral-200 text-neutral-700 dark:border-neutral-700 dark:text-neutral-200'
              }`}
            >
              {calendar}
            </button>
          ))}
        </div>
      </fieldset>
      <div>
        <label htmlFor="profile-week-start" className={label}>
          Week starts on
        </label>
        <p id="profile-week-start-hint" className={hint}>
          Which day begins each column on the board.
        </p>
        <select
          id="profile-week-start"
          aria-describedby="profile-week-start-hint"
          value={values.week_start_day}
          onChange={(e) => set('week_start_day', Number(e.target.value))}
          className="field mt-1 w-full bg-transparent"
        >
          {WEEKDAYS.map((day, index) => (
            <option key={day} value={index}>
              {day}
            </option>
          ))}
        </select>
      </div>
      <button type="submit" className="btn-primary h-11 w-full text-sm sm:h-10">
        {saved ? 'Saved ✓' : 'Save'}
      </button>
    </form>
  );
}
