#!/usr/bin/env python3
"""The include check on small trees: each rule caught, and a tree that keeps
the map passes (so that a check which finds nothing cannot pass unnoticed)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_include_layers as check  # noqa: E402


def faults_of(files):
    """The check's fault lines on a tree of {path: included paths}."""
    with tempfile.TemporaryDirectory() as root:
        for path, includes in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write("".join('#include "%s"\n' % i for i in includes))
        return check.faults_in(root)[0]


# A tree that keeps the map: a parent includes its detail, a layer the one
# below, a header the one beside it.
GOOD = {
    "cpu/instruction_set.h": [],
    "fft/sizes/fft_sizes.h": [],
    "fft/real_fft.h": ["fft/sizes/fft_sizes.h"],
    "fft/real_fft.cpp": ["fft/real_fft.h", "fft/detail/kernels.h", "cpu/instruction_set.h"],
    "fft/detail/kernels.h": ["fft/sizes/fft_sizes.h", "cpu/instruction_set.h", "lanes.h"],
    "fft/detail/lanes.h": [],
    "dsp/processor.h": ["fft/real_fft.h"],
    "dsp/tracking/lobe.h": ["dsp/tracking/detail/lobe_terms.h"],
    "dsp/tracking/detail/lobe_terms.h": ["dsp/detail/lanes.h"],
    "dsp/detail/lanes.h": [],
    "cli/report/report.cpp": ["cli/files/file_error.h"],
    "cli/files/file_error.h": [],
}


class IncludeLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_the_map_passes(self):
        self.assertEqual(faults_of(GOOD), [])

    def test_each_rule_names_the_file_and_the_include(self):
        cases = [
            ("fft/detail/kernels.cpp", "fft/real_fft.h", "a subfolder includes its parent folder fft/"),
            ("fft/real_fft.cpp", "dsp/processor.h", "fft/ may not know dsp/"),
            ("cpu/instruction_set.cpp", "fft/real_fft.h", "cpu/ may not know fft/"),
            ("au/base/render.cpp", "au/quelo/kernel.h", "au/base/ may not know au/quelo/"),
            ("au/base/render.cpp", "dsp/processor.h", "au/base/ may not know dsp/"),
            ("cli/files/sound_file.cpp", "cli/options.h", "a subfolder includes its parent folder cli/"),
            ("cli/report/report.cpp", "cli/files/sound_file.h", "cli/report/ may not know cli/files/"),
            ("fft/real_fft.h", "fft/detail/kernels.h", "in a header other layers include"),
            ("dsp/processor.cpp", "fft/detail/kernels.h", "a header of fft/detail/ outside fft/"),
            ("lv2/plugin.cpp", "generated/version.h", "a header outside the product folders"),
        ]
        for file, included, fault in cases:
            with self.subTest(file=file, included=included):
                tree = dict(GOOD)
                tree[file] = tree.get(file, []) + [included]
                lines = faults_of(tree)
                self.assertTrue(any(line.startswith(file + ":") and '"%s"' % included in line and fault in line
                                    for line in lines), lines)

    def test_a_circle_between_sibling_folders_names_each_step(self):
        tree = dict(GOOD)
        tree["dsp/tracking/stage.h"] = ["dsp/analysis/guide.h"]
        tree["dsp/analysis/guide.h"] = ["dsp/tracking/rates.h"]
        lines = faults_of(tree)
        self.assertIn("include circle: dsp/analysis/ -> dsp/tracking/ -> dsp/analysis/", lines)
        self.assertIn('  dsp/analysis/guide.h:1: #include "dsp/tracking/rates.h"', lines)
        self.assertIn('  dsp/tracking/stage.h:1: #include "dsp/analysis/guide.h"', lines)


if __name__ == "__main__":
    unittest.main()
