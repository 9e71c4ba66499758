"""The genomes of a run and their pairs, from the workflow's configuration."""
import itertools
import os
import shlex

EXTENSIONS = (".fa", ".fasta", ".fna")
PAIR_SEPARATOR = "__"
# Set by the workflow itself: the PSL goes through a pipe, the e-value is max_evalue.
RESERVED_OPTIONS = {"-d": "the format is always PSL (-d 5)",
                    "--display": "the format is always PSL (-d 5)",
                    "-o": "the PSL goes to the compressed file of the pair",
                    "--output": "the PSL goes to the compressed file of the pair",
                    "-E": "set max_evalue instead",
                    "--Expectation": "set max_evalue instead"}


class ConfigError(Exception):
    pass


def genome_name(path):
    """The file name without .gz and without its FASTA extension."""
    name = os.path.basename(path)
    if name.lower().endswith(".gz"):
        name = name[:-3]
    for extension in EXTENSIONS:
        if name.lower().endswith(extension):
            return name[:-len(extension)]
    return name


def is_genome_file(file_name):
    name = file_name.lower()
    if name.endswith(".gz"):
        name = name[:-3]
    return name.endswith(EXTENSIONS)


def genome_files(setting):
    """Paths of the genomes: a folder (its FASTA files, plain or gzip) or a list of files."""
    if setting is None or setting == "" or setting == []:
        raise ConfigError("no genomes: give a folder with --config genomes=DIR, "
                          "or a list of files under 'genomes:' in the config file")
    if isinstance(setting, str):
        if not os.path.isdir(setting):
            raise ConfigError("genomes: %s is not a folder" % setting)
        paths = [os.path.join(setting, entry) for entry in sorted(os.listdir(setting))
                 if is_genome_file(entry) and os.path.isfile(os.path.join(setting, entry))]
    elif isinstance(setting, list) and all(isinstance(path, str) for path in setting):
        paths = list(setting)
        for path in paths:
            if not os.path.isfile(path):
                raise ConfigError("genomes: %s is not a file" % path)
    else:
        raise ConfigError("genomes: a folder or a list of files, not %r" % (setting,))
    return paths


def named_genomes(paths):
    """{name: path}; refuses two files of one name and fewer than two genomes."""
    genomes = {}
    for path in paths:
        name = genome_name(path)
        if not name or "/" in name:
            raise ConfigError("genomes: %s gives no usable genome name" % path)
        if name in genomes:
            raise ConfigError("genomes: %s and %s have the same name %s"
                              % (genomes[name], path, name))
        genomes[name] = path
    if len(genomes) < 2:
        raise ConfigError("genomes: %d genome file(s) found, at least two are needed"
                          % len(genomes))
    return genomes


def pairs(names):
    """{pair name: (name_a, name_b)}, name_a sorting before name_b."""
    found = {}
    for name_a, name_b in itertools.combinations(sorted(names), 2):
        pair = name_a + PAIR_SEPARATOR + name_b
        if pair in found:
            raise ConfigError("genomes: the pairs %s / %s and %s / %s would share the files "
                              "%s: rename a genome so that '%s' does not split it"
                              % (found[pair] + (name_a, name_b, pair, PAIR_SEPARATOR)))
        found[pair] = (name_a, name_b)
    return found


def kivo_options(setting):
    """The extra options as a list of arguments, without the ones the workflow sets."""
    if setting is None:
        return []
    try:
        options = shlex.split(str(setting))
    except ValueError as error:
        raise ConfigError("kivo_options: %s" % error) from None
    for option in options:
        if option in RESERVED_OPTIONS:
            raise ConfigError("kivo_options: %s is set by the workflow (%s)"
                              % (option, RESERVED_OPTIONS[option]))
    return options


def number(config, key, low, high):
    """A number of the config within [low, high], read from YAML or from --config."""
    try:
        value = float(config[key])
    except (TypeError, ValueError):
        raise ConfigError("%s: %r is not a number" % (key, config[key])) from None
    if not low <= value <= high:
        raise ConfigError("%s: %r is outside %g..%g" % (key, config[key], low, high))
    return value


def positive_integer(config, key):
    value = config[key]
    if isinstance(value, bool) or not str(value).isdigit() or int(value) < 1:
        raise ConfigError("%s: %r is not a positive integer" % (key, value))
    return int(value)
