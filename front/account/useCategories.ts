import { useQuery } from '@tanstack/react-query';
import { queryKeys, serviceClient } from '../service';
import type { Category } from './categories';

/** The user's categories, or an empty list until (and unless) they are read. */
export function useCategories(): Category[] {
  const { data } = useQuery({
    queryKey: queryKeys.categories(),
    queryFn: () => serviceClient.get<Category[]>('/categories'),
  });
  return Array.isArray(data) ? data : [];
}
