"""Notifications from pages, as a notification server on the session bus receives them; a server
that never answers or is missing holds nothing up."""
import unittest

import desktop_peers
import wenk

PRELUDE = ("const Q = window.__QUELM__;"
           "const notify = (message) => Q.invoke('quelm', {__quelmModule: 'Notification', message});"
           "const failure = (p) => p.then((v) => 'answered ' + JSON.stringify(v), (e) => String(e));\n")
APP_NAME = "com.quelm.dev"  # the program's identifier
LOG_LINE = "notification not shown: "


def sent(title, body="", icon=""):
    return {"app_name": APP_NAME, "title": title, "body": body, "icon": icon}


class Notifications(unittest.TestCase):
    def start_launcher(self):
        self.servers, _, self.app, _ = wenk.driven_launcher(self.addCleanup)

    def js(self, code):
        return self.servers.eval(PRELUDE + code)

    def log_lines(self):
        return self.app.stderr().count(LOG_LINE)

    def test_the_server_gets_title_body_icon_and_the_program_identity(self):
        server = desktop_peers.NotificationServer()
        self.addCleanup(server.close)
        self.start_launcher()
        answers = self.js("""
            const answers = [await Q.notification.isPermissionGranted(), await Q.notification.requestPermission(),
                             Notification.permission];
            Q.notification.sendNotification({title: 'Build done', body: 'all green', icon: '/usr/share/icons/a b.png'});
            Q.notification.sendNotification('Only a title');
            new Notification('From the page', {body: 'hello ✓ 世界', icon: 'mail-unread'});
            answers.push(await notify({cmd: 'notification', options: {title: 'Direct', body: null}}));
            answers.push(await notify({cmd: 'requestNotificationPermission'}));
            answers.push(await notify({cmd: 'isNotificationPermissionGranted'}));
            return answers;""")
        self.assertEqual(answers, [True, "granted", "granted", None, "granted", True])
        # The page's calls travel side by side, so they may arrive in any order.
        self.assertEqual(sorted(server.wait(4), key=lambda n: n["title"]), [
            sent("Build done", "all green", "file:///usr/share/icons/a%20b.png"),
            sent("Direct"),
            sent("From the page", "hello ✓ 世界", "mail-unread"),
            sent("Only a title"),
        ])

        errors = self.js("""
            return [await failure(notify({cmd: 'notification', options: {body: 'no title'}})),
                    await failure(notify({cmd: 'notification'})),
                    await failure(notify({cmd: 'notification', options: {title: ['a']}})),
                    await failure(notify({cmd: 'toast'})),
                    await failure(notify({cmd: 'notification', options: {title: 'After the errors'}}))];""")
        self.assertEqual(errors, [
            "missing field `title`",
            "missing field `options`",
            "invalid type: sequence, expected a string",
            "unknown variant `toast`, expected one of `notification`, `requestNotificationPermission`, "
            "`isNotificationPermissionGranted`",
            "answered null",
        ])
        self.assertEqual(server.wait(5)[4], sent("After the errors"))
        self.assertEqual(len(server.notifications), 5, "refused messages reach no server")
        self.assertEqual(self.log_lines(), 0, self.app.describe())

    def test_a_server_that_never_answers_holds_nothing_up(self):
        server = desktop_peers.NotificationServer(answer=False)
        self.addCleanup(server.close)
        self.start_launcher()
        count = 12
        answers = self.js("""
            const answers = await Promise.all(Array.from({length: %d}, (_, i) =>
                notify({cmd: 'notification', options: {title: 'n' + i}})));
            await Q.clipboard.writeText('the interface still answers');
            return [answers, await Q.clipboard.readText()];""" % count)
        self.assertEqual(answers, [[None] * count, "the interface still answers"])
        server.wait(1)
        # Calls the server leaves unanswered end with the bus time-out; those waiting behind
        # them go out then, so none is lost, and the time-outs are logged once.
        got = server.wait(count, timeout=90)
        self.assertEqual(sorted(n["title"] for n in got), sorted("n%d" % i for i in range(count)))
        wenk.wait_until(lambda: self.log_lines() >= 1, timeout=30, what="the log line")
        self.assertTrue(self.app.running())
        self.assertEqual(self.log_lines(), 1, self.app.describe())

    def test_without_a_server_commands_answer_and_each_outage_is_logged_once(self):
        self.start_launcher()
        several = """
            return await Promise.all([1, 2, 3].map((i) => notify({cmd: 'notification', options: {title: 't' + i}})));"""
        self.assertEqual(self.js(several), [None] * 3)
        wenk.wait_until(lambda: self.log_lines() >= 1, timeout=10, what="the log line")
        self.assertEqual(self.js(several), [None] * 3)
        self.assertIn("org.freedesktop.Notifications", self.app.stderr())

        server = desktop_peers.NotificationServer()
        self.assertIsNone(self.js("return await notify({cmd: 'notification', options: {title: 'back'}});"))
        self.assertEqual(server.wait(1), [sent("back")])
        self.assertEqual(self.log_lines(), 1, self.app.describe())

        server.close()  # a new outage after a notification got through is logged again
        self.assertIsNone(self.js("return await notify({cmd: 'notification', options: {title: 'gone'}});"))
        wenk.wait_until(lambda: self.log_lines() == 2, timeout=10, what="a second log line")


if __name__ == "__main__":
    unittest.main(verbosity=2)
