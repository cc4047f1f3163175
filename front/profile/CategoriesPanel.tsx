import { useState, type FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Plus, Trash2, X } from 'lucide-react';
import { CATEGORY_ICON_NAMES, categoryIcon, type Category } from '../account';
import { queryKeys, serviceClient, serviceErrorText } from '../service';

const LIMIT = 5;

export function CategoriesPanel() {
  const queryClient = useQueryClient();
  const { data } = useQuery({
    queryKey: queryKeys.categories(),
    queryFn: () => serviceClient.get<Category[]>('/categories'),
  });
  // A failed read behaves as an empty list.
  const categories = Array.isArray(data) ? data : [];
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const [icon, setIcon] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const reread = () => queryClient.invalidateQueries({ queryKey: queryKeys.categories() });

  const close = () => {
    setOpen(false);
    setName('');
    setIcon(null);
    setError(null);
  };

  const add = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (!trimmed || !icon || adding) return;
    setAdding(true);
    try {
      await serviceClient.post('/categories', { name: trimmed, icon });
      void reread();
      close();
    } catch (failure) {
      setError(serviceErrorText(failure, "Couldn't create category."));
    } finally {
      setAdding(false);
    }
  };

  const remove = async (id: number) => {
    try {
      await serviceClient.delete(`/categories/${id}`);
      void reread();
    } catch {
      // The row stays; nothing to say.
    }
  };

  return (
    <section className="card" aria-labelledby="categories-title">
      <div className="flex items-start justify-between gap-3">
        <div>
          <h2 id="categories-title" className="text-sm font-medium">
            Categories
          </h2>
          <p className="mt-0.5 text-xs text-neutral-500 dark:text-neutral-400">
            Organize tasks your own way — e.g. Work, Errands, Home. Up to {LIMIT}.
          </p>
        </div>
        {!open && categories.length < LIMIT && (
          <button
            type="button"
            onClick={() => setOpen(true)}
            className="accent-tint flex h-11 shrink-0 items-center gap-1 rounded-lg px-3 text-xs font-medium sm:h-8"
          >
            <Plus size={14} aria-hidden /> Add
          </button>
        )}
      </div>

      {categories.length > 0 && (
        <ul className="mt-3 space-y-2">
          {categories.map((category) => {
            const Glyph = categoryIcon(category.icon);
            return (
              <li
                key={category.id}
                className="flex items-center gap-3 rounded-lg border border-neutral-200 px-3 py-2 dark:border-neutral-800"
              >
                <span className="accent-tint flex size-7 shrink-0 items-center justify-center rounded-full">
                  <Glyph size={14} aria-hidden />
                </span>
                <span className="min-w-0 flex-1 truncate text-sm" dir="auto">
                  {category.name}
                </span>
                <button
                  type="button"
                  aria-label={`Delete ${category.name}`}
                  onClick={() => void remove(category.id)}
                  className="btn-quiet btn-quiet-round flex size-11 items-center justify-center sm:size-8"
                >
                  <Trash2 size={14} aria-hidden />
                </button>
              </li>
            );
          })}
        </ul>
      )}

      {categories.length === 0 && !open && (
        <div className="empty-box mt-3 p-4 text-sm">
          No categories yet — tasks stay uncategorized until you add one.
        </div>
      )}

      {open && (
        <form
          onSubmit={(e) => void add(e)}
          className="mt-3 space-y-3 rounded-lg border border-neutral-200 p-3 dark:border-neutral-800"
        >
          <div className="flex items-center gap-2">
            <input
              value={name}
              onChange={(e) => setName(e.target.value)}
              placeholder="Category name"
              aria-label="Category name"
              maxLength={50}
              required
              dir="auto"
              className="field min-w-0 flex-1"
            />
            <button
              type="button"
              aria-label="Cancel"
              onClick={close}
              className="btn-quiet btn-quiet-round flex size-11 shrink-0 items-center justify-center sm:size-8"
            >
              <X size={16} aria-hidden />
            </button>
          </div>
          <div className="grid grid-cols-7 gap-2 sm:grid-cols-9" role="group" aria-label="Icon">
            {CATEGORY_ICON_NAMES.map((iconName) => {
              const Glyph = categoryIcon(iconName);
              const chosen = icon === iconName;
              return (
                <button
                  key={iconName}
                  type="button"
                  aria-label={iconName}
                  aria-pressed={chosen}
                  onClick={() => setIcon(iconName)}
                  className={`flex size-9 items-center justify-center rounded-lg border ${
                    chosen
                      ? 'accent-tint border-blue-300 dark:border-blue-700'
                      : 'border-neutral-200 text-neutral-500 dark:border-neutral-700 dark:text-neutral-400'
                  }`}
                >
                  <Glyph size={16} aria-hidden />
                </button>
              );
            })}
          </div>
          {error && (
            <p className="text-xs text-red-600 dark:text-red-400" dir="auto" role="alert">
              {error}
            </p>
          )}
          <button
            type="submit"
            disabled={!name.trim() || !icon || adding}
            className="btn-primary h-11 w-full text-sm sm:h-9"
          >
            {adding ? 'Adding…' : 'Add category'}
          </button>
        </form>
      )}
    </section>
  );
}
