// SPDX-License-Identifier: GPL-3.0-or-later
// halvik-web's pages in Debian's Chromium, driven by playwright-core: the settings come from the
// JSON file named by HALVIK_BROWSER_TEST, written by BrowserTest.cpp, which started the server
// and the database and checks the journal afterwards with halvik-cli.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const settings = JSON.parse(readFileSync(process.env.HALVIK_BROWSER_TEST, 'utf8'));
const shots = process.env.HALVIK_SCREENSHOTS || '';
const comment = '<script>window.pwned = 1</script> door left open & "closed" again';

async function screenshot(page, name) {
  if (shots) await page.screenshot({ path: join(shots, `web-${name}.png`), fullPage: false });
}

async function signIn(page, who) {
  await page.goto(settings.url + '/');
  assert.match(page.url(), /\/signin$/);
  await page.fill('input[name=role]', who.role);
  await page.fill('input[name=password]', who.password);
  const [response] = await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  return response;
}

function step(name) {
  console.log(`browser-test: ${name}`);
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const quality = await browser.newContext({ acceptDownloads: true, viewport: { width: 1200, height: 900 } });
  const page = await quality.newPage();

  step('a wrong password');
  await page.goto(settings.url + '/signin');
  await screenshot(page, 'signin');
  await page.fill('input[name=role]', settings.quality.role);
  await page.fill('input[name=password]', 'not-' + settings.quality.password);
  let [response] = await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  assert.equal(response.status(), 401);
  assert.match(await page.textContent('#problem'), /Sign-in failed: wrong role or password/);
  const cookies = await quality.cookies();
  assert.equal(cookies.filter((c) => c.name === 'halvik_session').length, 0);

  step('sign in; the sites and cards');
  await signIn(page, settings.quality);
  assert.equal(new URL(page.url()).pathname, '/');
  assert.equal(await page.textContent('#role'), settings.quality.role);
  const body = await page.textContent('main');
  assert.match(body, /Site north/);
  assert.match(body, /Site south/);
  const session = (await quality.cookies()).find((c) => c.name === 'halvik_session');
  assert.ok(session.httpOnly);
  assert.equal(session.sameSite, 'Strict');
  await screenshot(page, 'sites');

  step('the excursions waiting, oldest first');
  await page.click('text=Waiting for acknowledgement');
  const firstRecord = page.locator('#waiting tbody tr').first().locator('a');
  assert.equal(await firstRecord.getAttribute('href'), '/record/' + settings.northDigest);
  await screenshot(page, 'excursions');

  step('acknowledge the first open excursion');
  await firstRecord.click();
  const firstForm = page.locator('form.acknowledge');
  const label = await firstForm.locator('select[name=target] option').first().getAttribute('value');
  await firstForm.locator('select[name=target]').selectOption(label);
  await firstForm.locator('select[name=reason]').selectOption('door-open');
  await firstForm.locator('select[name=decision]').selectOption('released');
  await firstForm.locator('textarea[name=comment]').fill(comment);
  await screenshot(page, 'record');
  [response] = await Promise.all([page.waitForNavigation(), firstForm.locator('button').click()]);
  assert.equal(new URL(page.url()).pathname, '/record/' + settings.northDigest);
  const acknowledged = page.locator('#targets tr', { hasText: label });
  assert.equal(await acknowledged.locator('.target-state').textContent(), 'acknowledged');
  // The comment is text: shown with its markup, never run.
  assert.ok((await page.textContent('#targets')).includes(comment));
  assert.ok((await page.textContent('#journal')).includes(comment));
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.equal(await page.locator('script').count(), 0);
  await screenshot(page, 'record-acknowledged');
  if (shots) await page.locator('svg.chart').screenshot({ path: join(shots, 'web-chart.png') });

  step('the report and the record file');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#report')]);
  const pdf = join(settings.out, 'report.pdf');
  await download.saveAs(pdf);
  const text = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
  assert.match(text, new RegExp('SHA-256\\s+' + settings.northDigest));
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#recordfile')]);
  await file.saveAs(join(settings.out, 'downloaded.halvik'));

  step('a form without its CSRF token is refused');
  await page.evaluate(() => document.querySelector('form.signoff input[name=csrf]').remove());
  await page.locator('form.signoff select[name=meaning]').selectOption('reviewed');
  await page.locator('form.signoff input[name=password]').fill(settings.quality.password);
  [response] = await Promise.all([page.waitForNavigation(), page.click('form.signoff button')]);
  assert.equal(response.status(), 403);
  assert.match(await page.textContent('main'), /security token is missing or wrong/);

  step('site north opening a record of site south: not found');
  const north = await browser.newContext();
  const northPage = await north.newPage();
  await signIn(northPage, settings.north);
  assert.doesNotMatch(await northPage.textContent('main'), /Site south/);
  response = await northPage.goto(settings.url + '/record/' + settings.southDigest);
  assert.equal(response.status(), 404);
  assert.match(await northPage.textContent('h1'), /Not found/);
  response = await northPage.goto(settings.url + '/record/' + settings.southDigest + '/report.pdf');
  assert.equal(response.status(), 404);

  step('sign out');
  await page.goto(settings.url + '/');
  await Promise.all([page.waitForNavigation(), page.click('header button')]);
  assert.match(page.url(), /\/signin$/);
  response = await page.goto(settings.url + '/record/' + settings.northDigest);
  assert.match(page.url(), /\/signin/);
  step('an expired session');
  await northPage.goto(settings.url + '/');
  await northPage.waitForTimeout((settings.idleSeconds + 2) * 1000);
  await northPage.reload();
  assert.match(northPage.url(), /\/signin\?ended=1$/);
  assert.match(await northPage.textContent('#problem'), /Your session has ended/);

  console.log('browser-test: all passed');
} finally {
  await browser.close();
}
