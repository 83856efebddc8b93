"""The package that test_package_build made, installed and removed again.

Two ways:

- into a scratch dpkg root (dpkg --root), which touches nothing of the
  machine: the files land where they should, the program and its manual page
  work from there, the example board's demo runs from where it is installed,
  and removing the package leaves nothing behind; apt's plan for the machine
  shows that every dependency is met here. Every run makes these.
- on the machine itself with apt, as a sysop installs it: only on request
  (KESTAL_SYSTEM_INSTALL_TEST=1, which CI sets on its throwaway machine), as
  root, and when Kestal is not installed there already. A test command must
  not change the machine it runs on unasked. CTest runs this test alone
  (RUN_SERIAL), and the package is purged again whatever happens, so no other
  test ever sees it. KESTAL_NO_SYSTEM_INSTALL=1 leaves the machine alone even
  when the test is asked for.
"""

import fcntl
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import KESTAL, main  # noqa: E402

NAME_LINE = "kestal - keep the file areas of a DOS-style bulletin board in order"


def the_package():
    found = glob.glob(os.path.join(os.path.dirname(os.path.abspath(KESTAL)), "package", "kestal_*.deb"))
    if len(found) != 1:
        raise AssertionError("test_package_build leaves one package in package/: %r" % found)
    return found[0]


def run(*command, check=True, **kwargs):
    proc = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    if check and proc.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s" % (" ".join(command), proc.returncode, proc.stdout))
    return proc.stdout


def shown_manual(env):
    """`man kestal` as a user reads it, rendered to plain text."""
    env = dict(env, LC_ALL="C.UTF-8", MANWIDTH="80", MANPAGER="cat", PAGER="cat")
    return run("man", "kestal", env=env)


def installed_status():
    proc = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "kestal"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
    return proc.stdout if proc.returncode == 0 else ""


class ScratchRoot(unittest.TestCase):
    def setUp(self):
        self.deb = the_package()
        self.root = tempfile.mkdtemp(prefix="kestal-dpkg-root-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        admin = os.path.join(self.root, "var", "lib", "dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()

    def dpkg(self, *args):
        # The scratch root has no libc or libtelnet packages of its own: the
        # dependencies are checked against the machine below.
        return run("dpkg", "--root=" + self.root, "--force-not-root", "--force-depends", "--log=/dev/null", *args)

    def files(self):
        found = set()
        for top, _, names in os.walk(self.root):
            for name in names:
                path = os.path.relpath(os.path.join(top, name), self.root)
                if not path.startswith("var/lib/dpkg/"):
                    found.add(path)
        return found

    def test_install_use_and_remove(self):
        self.dpkg("-i", self.deb)
        usr = os.path.join(self.root, "usr")
        program = os.path.join(usr, "bin", "kestal")
        self.assertEqual(run(program, "--version"), "Kestal 1.70\n")

        env = dict(os.environ, MANPATH=os.path.join(usr, "share", "man"), PATH=os.path.join(usr, "bin") + ":/usr/bin:/bin")
        self.assertIn(NAME_LINE, shown_manual(env))

        # The demo, run from where it is installed, finds the installed program
        # on PATH and works on a scratch copy; the installed board stays as it is.
        examples = os.path.join(usr, "share", "doc", "kestal", "examples")
        before = self.files()
        demo = run(os.path.join(examples, "run-demo.sh"), env=dict(env, TMPDIR=self.root), stdin=subprocess.DEVNULL)
        self.assertIn("Thank you for using Kestal 1.70", demo)
        self.assertIn("+NEWTOOL.ZIP  ZIP archive, description to follow", demo)
        for scratch in glob.glob(os.path.join(self.root, "kestal-demo-*")):
            shutil.rmtree(scratch)
        self.assertEqual(self.files(), before)

        self.dpkg("-r", "kestal")
        self.assertEqual(self.files(), set())
        self.assertEqual(os.listdir(self.root), ["var"])

    def test_dependencies_are_met_here(self):
        # apt's plan for installing the package on this machine: the package
        # alone, every dependency already present. --reinstall makes the plan
        # the same where Kestal is installed already (of this version or
        # another), so that the package's own dependencies are what is judged.
        plan = run("apt-get", "install", "--simulate", "--reinstall", "--no-install-recommends", self.deb)
        installs = [line.split()[1] for line in plan.splitlines() if line.startswith("Inst ")]
        self.assertEqual(installs, ["kestal"], plan)
        self.assertFalse([line for line in plan.splitlines() if line.startswith("Remv ")], plan)


@unittest.skipUnless(os.environ.get("KESTAL_SYSTEM_INSTALL_TEST") == "1",
                     "installs on the machine only when asked: KESTAL_SYSTEM_INSTALL_TEST=1")
@unittest.skipIf(os.environ.get("KESTAL_NO_SYSTEM_INSTALL"), "KESTAL_NO_SYSTEM_INSTALL is set")
@unittest.skipUnless(os.geteuid() == 0, "needs root: installing on the machine")
class OnTheMachine(unittest.TestCase):
    def setUp(self):
        # Test runs of other checkouts on this machine take their turn.
        self.lock = open(os.path.join(tempfile.gettempdir(), "kestal-package-install.lock"), "w")
        self.addCleanup(self.lock.close)
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        if installed_status() not in ("", "unknown ok not-installed") or os.path.exists("/usr/bin/kestal"):
            self.skipTest("Kestal is installed on this machine already; it is left as it is")
        self.deb = the_package()
        self.addCleanup(self.purge)

    def purge(self):
        if installed_status() not in ("", "unknown ok not-installed"):
            run("dpkg", "--purge", "kestal", check=False)

    def apt(self, *args):
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        return run("apt-get", "-y", "-o", "DPkg::Lock::Timeout=120", *args, env=env)

    def test_apt_install_run_read_and_remove(self):
        self.apt("install", "--no-install-recommends", self.deb)
        self.assertEqual(installed_status(), "install ok installed")
        self.assertEqual(run("kestal", "--version"), "Kestal 1.70\n")
        if os.path.exists("/usr/share/man/man1/kestal.1.gz"):
            self.assertIn(NAME_LINE, shown_manual(os.environ))
        else:
            # A machine whose dpkg leaves manual pages out (path-exclude): the
            # page is in the package all the same (test_package_build).
            self.assertTrue(glob.glob("/etc/dpkg/dpkg.cfg.d/*"), "the manual page was not installed")
        self.assertTrue(os.access("/usr/share/doc/kestal/examples/run-demo.sh", os.X_OK))

        self.apt("remove", "kestal")
        self.assertNotEqual(installed_status(), "install ok installed")
        for path in ("/usr/bin/kestal", "/usr/share/man/man1/kestal.1.gz", "/usr/share/doc/kestal"):
            self.assertFalse(os.path.exists(path), path)


if __name__ == "__main__":
    main()
