import type { ReactNode } from 'react';
import { PageFrame } from './Frame';

function LegalArticle({ title, children }: { title: string; children: ReactNode }) {
  return (
    <PageFrame>
      <article className="mt-6 flex flex-col gap-4 text-sm leading-relaxed text-neutral-600 dark:text-neutral-300 [&_h2]:text-base [&_h2]:font-semibold [&_h2]:text-neutral-900 dark:[&_h2]:text-neutral-50 [&_ul]:flex [&_ul]:list-disc [&_ul]:flex-col [&_ul]:gap-1 [&_ul]:pl-5">
        <h1 className="text-2xl font-semibold tracking-tight text-neutral-900 dark:text-neutral-50">
          {title}
        </h1>
        <p className="text-xs text-neutral-500 dark:text-neutral-400">Last updated: 2026</p>
        {children}
      </article>
    </PageFrame>
  );
}

export function PrivacyPage() {
  return (
    <LegalArticle title="Privacy Policy">
      <p>
        Quorvia is a personal task-planning app. This page explains what data we collect, why we
        collect it, and how we handle it.
      </p>
      <h2>What we collect</h2>
      <ul>
        <li>
          <strong>Mobile number</strong> — only if you sign in with a phone code. It is used only to
          verify that it's you, and the code is delivered through our SMS provider.
        </li>
        <li>
          <strong>Name and email</strong> — only if you sign in with Google. They are used only to
          identify your account.
        </li>
        <li>
          <strong>Your tasks, notes, and reminders</strong> — the content you create, stored so we
          can show it back to you across sessions and devices.
        </li>
        <li>
          <strong>Push notification subscription</strong> — only if you turn notifications on. It is
          used solely to deliver your reminders.
        </li>
      </ul>
      <h2>What we don't do</h2>
      <ul>
        <li>We don't sell your data or share it with advertisers.</li>
        <li>We don't use your task content for anything other than showing it to you.</li>
        <li>We don't track you across other sites or apps.</li>
      </ul>
      <h2>Where data is stored</h2>
      <p>
        Your data is stored on our own server and is shared only with the providers named above (SMS
        delivery and Google sign-in).
      </p>
      <h2>Your choices</h2>
      <p>
        You can delete single tasks in the app at any time. To delete your whole account and its
        data, contact us.
      </p>
      <h2>Contact</h2>
      <p>Questions? Reach us through the app's support channel.</p>
    </LegalArticle>
  );
}

export function TermsPage() {
  return (
    <LegalArticle title="Terms of Service">
      <p>By using Quorvia you agree to these terms.</p>
      <h2>The service</h2>
      <p>
        Quorvia is a personal task-planning tool, provided as it is. Features may change or end as
        the product evolves.
      </p>
      <h2>Your account</h2>
      <p>
        You are responsible for the content you add and for keeping your sign-in method (phone
        number or Google account) secure. Don't use the service for anything illegal or harmful.
      </p>
      <h2>No warranty</h2>
      <p>
        The service is provided without warranties of any kind. We don't guarantee that it will be
        error-free or uninterrupted.
      </p>
      <h2>Changes</h2>
      <p>We may update these terms. Continuing to use the service means you accept the changes.</p>
      <h2>Contact</h2>
      <p>Questions? Reach us through the app's support channel.</p>
    </LegalArticle>
  );
}
