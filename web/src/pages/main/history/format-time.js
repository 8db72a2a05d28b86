const two = (n) => String(n).padStart(2, '0');

/** An ISO time in the computer's own zone as "2025-03-02 07:30". */
export function formatItemTime(iso) {
  const d = new Date(iso);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}
