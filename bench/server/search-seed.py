"""The search benchmark's data as SQL both databases read: 1,000 people and 100,000 tasks, the
measured person (id 1, made by `user add`) holding 10,000 of them over three years and the inbox,
open and done, in English and Persian, some with notes, cues and steps. Deterministic."""
import random
import sys

now_ms, today = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(7)
english = ("call email bank card dentist invoice report groceries milk bread laundry plants rent "
           "insurance passport visa ticket meeting slides review budget taxes gym doctor pharmacy "
           "birthday gift flowers garden car repair oil tyres library book return parcel post office "
           "school teacher homework project deadline draft contract landlord plumber electrician "
           "kitchen bathroom paint shelf desk chair lamp cable charger laptop backup password").split()
persian = ("کتاب خرید نان شیر میوه سبزی بانک قبض برق آب گاز تلفن اینترنت دکتر دندانپزشک دارو "
           "داروخانه مدرسه دانشگاه کلاس تمرین جلسه گزارش پروژه قرارداد اجاره خانه آشپزخانه حمام "
           "لباس کفش هدیه تولد گل باغچه ماشین تعمیر بیمه گذرنامه بلیت سفر فرودگاه کتابخانه "
           "نامه پست بسته ورزش باشگاه پیاده‌روی مادر پدر خواهر برادر دوست همسایه").split()
words = english + persian


def title():
    return " ".join(rng.choice(words) for _ in range(rng.randint(2, 5)))


def q(text):
    return "NULL" if text is None else "'" + text.replace("'", "''") + "'"


out = sys.stdout
out.write("BEGIN;\n")
users = [f"({i}, 'user{i}@bench.test', 'user{i}@bench.test', 'User {i}', {now_ms})"
         for i in range(2, 1001)]
out.write("INSERT INTO users (id, email, email_key, name, created_at) VALUES\n" + ",\n".join(users) + ";\n")

rows, steps = [], []
task_id = 0


def task(user, i):
    global task_id
    task_id += 1
    r = rng.random()
    day = None if r < 0.1 else today + rng.randint(-730, 365)
    status = "INBOX" if day is None else ("DONE" if (day < today and rng.random() < 0.7) else "TODO")
    note = title() + " " + title() if rng.random() < 0.3 else None
    cue = title() if rng.random() < 0.1 else None
    done_at = now_ms if status == "DONE" else "NULL"
    rows.append(f"({task_id}, {user}, {q(title())}, {q(note)}, {'NULL' if day is None else day}, "
                f"'{status}', {i}, {done_at}, {now_ms - task_id * 60000}, {q(cue)}, 'bench-{task_id}')")
    if rng.random() < 0.2:
        for k in range(rng.randint(1, 4)):
            steps.append(f"({task_id}, {q(title())}, {k}, {now_ms})")


for i in range(10000):
    task(1, i)
for i in range(90000):
    task(2 + i % 999, i // 999)


def flush(head, items):
    for k in range(0, len(items), 1000):
        out.write(head + ",\n".join(items[k:k + 1000]) + ";\n")


flush("INSERT INTO tasks (id, user_id, title, note, day, status, position, completed_at, created_at, "
      "cue, uid) VALUES\n", rows)
flush("INSERT INTO task_steps (task_id, title, position, created_at) VALUES\n", steps)
out.write("COMMIT;\n")
