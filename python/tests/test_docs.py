"""The documentation site: built by its one command (scripts/docs.sh, every
Sphinx warning an error), every internal link and anchor of the built pages
resolving, every model with its section on a reference page, nothing fetched
from elsewhere, and two pages in a headless Chromium (no console error,
every image loaded, a screenshot that is not blank).

The build folder is OBJEVAL_TEST_BUILD (default: build/ of the checkout).
"""

import html
import html.parser
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import urllib.parse

import bench_support as support

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("OBJEVAL_TEST_BUILD", os.path.join(ROOT, "build"))
folder = None
SITE = None


def setUpModule():
    global folder, SITE
    for module in ("sphinx", "myst_parser"):
        try:
            __import__(module)
        except ImportError:
            raise unittest.SkipTest("%s is not installed (Debian: python3-sphinx, python3-myst-parser; "
                                    "scripts/deps.sh --docs)" % module)
    folder = tempfile.mkdtemp(prefix="objeval-docs-")
    built = subprocess.run([os.path.join(ROOT, "scripts", "docs.sh"), BUILD, folder], capture_output=True,
                           text=True, timeout=600)
    if built.returncode != 0:
        raise AssertionError("scripts/docs.sh failed (%d):\n%s%s" % (built.returncode, built.stdout, built.stderr))
    SITE = os.path.join(folder, "html")


def tearDownModule():
    if folder:
        shutil.rmtree(folder, ignore_errors=True)


class Page(html.parser.HTMLParser):
    """The links (href, src) and anchors (id, name) of one page."""

    def __init__(self, path):
        super().__init__()
        self.links, self.anchors = [], set()
        with open(path, encoding="utf-8") as file:
            self.feed(file.read())

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("href", "src") and value:
                self.links.append((tag, value))
            elif name in ("id", "name") and value:
                self.anchors.add(value)


def pages():
    for base, _, names in os.walk(SITE):
        for name in names:
            if name.endswith(".html"):
                yield os.path.join(base, name)


class TheBuiltSite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.parsed = {path: Page(path) for path in pages()}

    def test_every_internal_link_and_anchor_resolves(self):
        broken = []
        checked = 0
        for path, page in self.parsed.items():
            for tag, link in page.links:
                parts = urllib.parse.urlsplit(link)
                if parts.scheme or parts.netloc:
                    continue  # links out of the site (its footer's), never loaded by a page
                target = os.path.normpath(os.path.join(os.path.dirname(path), urllib.parse.unquote(parts.path))) \
                    if parts.path else path
                checked += 1
                if not os.path.exists(target):
                    broken.append("%s: %s (no file)" % (os.path.relpath(path, SITE), link))
                elif parts.fragment and target.endswith(".html"):
                    anchors = self.parsed[target].anchors if target in self.parsed else Page(target).anchors
                    if parts.fragment not in anchors:
                        broken.append("%s: %s (no anchor)" % (os.path.relpath(path, SITE), link))
        self.assertGreater(checked, 500)
        self.assertEqual(broken, [])

    def test_nothing_is_fetched_from_elsewhere(self):
        for path, page in self.parsed.items():
            for tag, link in page.links:
                if tag in ("script", "img", "link", "iframe"):
                    self.assertNotRegex(link, r"^[a-z]+:", "%s loads %s" % (path, link))

    def test_every_model_has_its_record_on_its_familys_page(self):
        import json
        described = json.loads(subprocess.run([os.path.join(BUILD, "bin", "objeval"), "--describe"], check=True,
                                              capture_output=True, text=True).stdout)["models"]
        self.assertEqual(len(described), 36)
        for model in described:
            with self.subTest(model=model["name"]):
                page = os.path.join(SITE, "models", model["family"] + ".html")
                self.assertIn("model-" + model["name"], self.parsed[page].anchors)
                with open(page, encoding="utf-8") as file:
                    text = html.unescape(re.sub(r"<[^>]*>", "", file.read()))
                minimum = model["minimum"]
                value = "minimum: %s (%s" % ("%f" % struct.unpack("f", struct.pack("f", minimum["value"]))[0],
                                             minimum["status"].replace("_", " ")) if minimum else "minimum: unknown"
                for shown in (model["box_reason"], "objeval --describe %s prints it" % model["name"],
                              '"start_value": "%s"' % model["start_value"], value):
                    self.assertTrue(shown in text, "%s does not show %r" % (page, shown))

    def test_the_python_api_comes_from_the_docstrings(self):
        with open(os.path.join(SITE, "python.html"), encoding="utf-8") as file:
            text = file.read()
        for name in ("objeval.evaluate_batch", "objeval.Model", "objeval.locations.program_dir",
                     "objeval.locations.logged_program"):
            self.assertIn('id="%s"' % name, text)


class InTheBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = support.chromium(folder)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()

    def check_page(self, page, images):
        support.check_page_in_browser(self, self.browser, os.path.join(SITE, page), images)

    def test_getting_started_with_its_picture(self):
        self.check_page("getting-started.html", ["_images/report.png"])
        self.assertEqual(self.browser.find_element("css selector", "div.body h1").text.rstrip("¶"), "Getting started")

    def test_a_reference_page_of_models(self):
        self.check_page("models/transcendental.html", [])
        sections = self.browser.find_elements("css selector", "section section h2")
        self.assertEqual([section.text.rstrip("¶") for section in sections],
                         ["caddoram", "castemire", "ferrowind", "glenmarrow", "mirrowen", "quenmoss", "vintreve"])


if __name__ == "__main__":
    unittest.main()
