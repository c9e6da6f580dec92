"""The console's memory card on this machine: a FAT image mounted through
FUSE on a run's zarizezoz_files/, for every target."""

import os
import shutil
import subprocess
import time


def mount_fat(work, files, kib):
    """Puts FILES (a run's zarizezoz_files/) on a FAT file system: an image
    of KIB KiB in WORK made with mkfs.vfat and mounted with fusefat, its
    driver single-threaded (its threads share one file position in the
    image: tests/bindings/fat_test.cpp), the files copied in (FAT keeps no
    modes: the bytes alone). None when mounted, else the reason it cannot
    be done here (root, /dev/fuse, dosfstools and fusefat are needed)."""
    if not (shutil.which('mkfs.vfat') and shutil.which('fusefat')):
        return 'no mkfs.vfat or fusefat (dosfstools, fusefat)'
    if not os.access('/dev/fuse', os.R_OK | os.W_OK):
        return 'no usable /dev/fuse'
    image = os.path.join(work, 'card.img')
    made = subprocess.run(['mkfs.vfat', '-C', image, str(kib)], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    if made.returncode:
        return 'mkfs.vfat cannot make an image: %s' % made.stdout.strip()
    kept = os.path.join(work, 'files')
    os.rename(files, kept)
    os.mkdir(files)
    mounted = subprocess.run(['fusefat', '-s', '-o', 'rw+', image, files],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if mounted.returncode or os.stat(files).st_dev == os.stat(os.path.dirname(files)).st_dev:
        return 'fusefat cannot mount the image: %s' % mounted.stdout.strip()
    for folder, dirs, names in os.walk(kept):
        inside = os.path.join(files, os.path.relpath(folder, kept))
        for d in dirs:
            os.mkdir(os.path.join(inside, d))
        for n in names:
            shutil.copyfile(os.path.join(folder, n), os.path.join(inside, n))
    return None


def unmount(where):
    """Unmounts WHERE (a card, or a tmpfs). The FUSE daemon may still be
    busy for a moment; never leave it mounted (a lazy unmount as the last
    resort)."""
    for _ in range(50):
        for cmd in (['fusermount', '-u'], ['fusermount3', '-u'], ['umount']):
            if subprocess.run(cmd + [where], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
        time.sleep(0.1)
    subprocess.run(['umount', '-l', where])
