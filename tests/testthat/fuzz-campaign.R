# Bad-input campaign against velmora's routines. Each call draws its
# arguments, from a seed and the call's number, out of a pool of R objects of
# every type and shape; the outcome must be a well-formed result or an R
# error whose class and message are the documented ones. Where the outcome
# can be predicted (which argument is reported, the exact message, the edit
# distance through base R's adist(), whether the local grid is too large),
# it is compared.
#
# Calls run in child R processes, a batch each, under a timeout: a crash or a
# hang ends the child, and the campaign names the call that was running.
#
#   Rscript tests/testthat/fuzz-campaign.R [calls] [seed] [batch] [jobs]
#
# runs a campaign from the command line (`make fuzz-r`); test-fuzz.R runs a
# bounded one. Sourcing the file only defines the functions.

fuzz_messages <- c(
  string = "^Expecting a single string value: \\[type=[a-zA-Z0-9]+; extent=[0-9]+\\]\\.$",
  extent = "^Expecting a single value: \\[extent=[0-9]+\\]\\.$",
  type = "^Not compatible with requested type: \\[type=[a-zA-Z0-9]+; target=(integer|logical)\\]\\.$",
  length = "^cannot create std::vector larger than max_size\\(\\)$",
  alloc = "^std::bad_alloc$"
)

# ---- the pool of argument values ------------------------------------------

fuzz_pool <- function() {
  all_bytes <- rawToChar(as.raw(1:255))
  marked <- function(x, enc) {
    Encoding(x) <- enc
    x
  }
  bad_utf8 <- marked("\xff\xfeA\xc3(\xe2\x82", "UTF-8")
  latin1 <- iconv("ca\u00f1\u00f3n \u00e9t\u00e9", "UTF-8", "latin1")
  bytes <- marked("\xe9\x80\xfe", "bytes")
  set.seed(1)
  long_bytes <- rawToChar(as.raw(sample(1:255, 1e6, replace = TRUE)))
  strings <- list(
    "", "A", "ACGT", "ACGTACGT", "acgtnACGTN", "saturday", "NA", NA_character_,
    all_bytes, marked(all_bytes, "latin1"), marked(all_bytes, "UTF-8"),
    marked(all_bytes, "bytes"), bad_utf8, latin1, bytes, "\u65e5\u672c\u8a9e\u00f1",
    strrep("AC", 300), strrep("\x01\xff", 50), paste(rep("GATTACA", 40), collapse = "")
  )
  long_strings <- list(strrep("ACGT", 250000), long_bytes, strrep("A", 1e6))
  scalars <- list(
    0L, 1L, 3L, 7L, 100L, 511L, 512L, -1L, NA_integer_, .Machine$integer.max,
    -.Machine$integer.max, 2L, -3L, 1.9, -2.9, 511.9, 0, 1e10, -1e10, 2^31, -2^31, NaN,
    Inf, -Inf, NA_real_, TRUE, FALSE, NA, 1i, 3 + 4i, NA_complex_, as.raw(0),
    as.raw(255), factor("b", levels = c("a", "b")), structure(3L, class = "foo"),
    structure(2, names = "x"), as.Date("2020-01-01"), matrix(1L)
  )
  odd <- list(
    NULL, list(), list(1), list("a"), list(NULL), new.env(), globalenv(), emptyenv(),
    function(x) x, sum, `if`, quote(x), quote(f(x, 1)), expression(1, 2), raw(0),
    as.raw(0:255), complex(0), logical(0), c(TRUE, FALSE), integer(0), numeric(0),
    character(0), c("a", "b"), letters, 1:3, 1:1e6, rep("A", 1e5), runif(1e5),
    factor(c("a", "b")), factor(character(0)), data.frame(a = 1, b = "x"), data.frame(),
    matrix("a"), matrix(1:4, 2), as.POSIXct(0, origin = "1970-01-01", tz = "UTC"),
    as.POSIXlt(0, origin = "1970-01-01", tz = "UTC"), pairlist(a = 1),
    formals(function(x = 1, y) x), getNativeSymbolInfo("_velmora_align_one", "velmora")$address,
    structure("abc", class = "myseq"), structure("ACGT", names = "s", extra = TRUE),
    structure(list("a"), class = "wrapped"), structure(new.env(), class = "envclass"),
    methods::new("numeric"), methods::getClass("numeric"), array("a", c(1, 1, 1)),
    table("a"), I("ACGT"), noquote("ACGT"), Recall, body(function() x + 1)
  )
  list(strings = strings, long_strings = long_strings, scalars = scalars, odd = odd)
}

# One value for an argument: mostly of the kind the argument wants ("string"
# and "scalar" for the routines; "strings", "number" and "flag" for the
# exported functions), the rest drawn from everything else.
fuzz_value <- function(pool, want) {
  u <- stats::runif(1)
  pick <- function(xs) xs[[sample.int(length(xs), 1)]]
  if (want == "string") {
    if (u < 0.745) return(pick(pool$strings))
    if (u < 0.75) return(pick(pool$long_strings))
    if (u < 0.85) return(pick(pool$scalars))
    return(pick(pool$odd))
  }
  if (want == "strings") {
    if (u < 0.6) {
      k <- sample(0:4, 1, prob = c(0.1, 0.5, 0.2, 0.1, 0.1))
      return(as.character(unlist(lapply(seq_len(k), function(i) pick(pool$strings)))))
    }
    if (u < 0.61) return(pick(pool$long_strings))
    if (u < 0.7) return(pick(list(NA, NA_integer_, c(NA, NA), NA_real_, NA_complex_)))
  }
  if (want == "number" && u < 0.75) return(pick(list(0, 1, 2L, 3, -1, 5L, 63, -63, 511)))
  if (want == "flag" && u < 0.8) return(pick(list(TRUE, FALSE)))
  if (want == "colours" && u < 0.6) {
    return(pick(list(NULL, "red", c("grey55", "red"), 2L, c(1, 3), "#FF0000", "nocolour", NA,
                     c("red", "blue", "green"), -1, "transparent")))
  }
  if (u < 0.85) return(pick(pool$scalars))
  if (u < 0.9) return(pick(pool$strings))
  pick(pool$odd)
}

# ---- what a call may do ---------------------------------------------------

byte_length <- function(x) if (is.na(x)) 2 else as.numeric(nchar(x, type = "bytes"))
max_bytes <- function(x) if (is.character(x)) max(0, nchar(x, type = "bytes"), na.rm = TRUE) else 0

is_single_string <- function(x) is.character(x) && raw_length(x) == 1L

# The length that C code sees: no length() method of a class applies.
raw_length <- function(x) {
  if (is.environment(x) || typeof(x) == "externalptr") length(x) else length(unclass(x))
}

# The message a scalar argument gets, or NULL when it converts.
scalar_message <- function(x, target) {
  if (raw_length(x) != 1L) return(sprintf("Expecting a single value: [extent=%d].", raw_length(x)))
  if (!typeof(x) %in% c("logical", "integer", "double", "complex", "raw")) {
    return(sprintf("Not compatible with requested type: [type=%s; target=%s].", typeof(x), target))
  }
  NULL
}

# The messages the routine may raise for these arguments: the first bad
# sequence is reported before anything else; among bad scalars any one may
# come first. character(0) means the arguments convert.
expected_messages <- function(args, targets) {
  for (k in 1:2) {
    if (!is_single_string(args[[k]])) {
      return(sprintf("Expecting a single string value: [type=%s; extent=%d].",
                     typeof(args[[k]]), raw_length(args[[k]])))
    }
  }
  msgs <- character()
  for (k in seq_along(targets)) msgs <- c(msgs, scalar_message(args[[k + 2L]], targets[[k]]))
  msgs
}

# R's coercions, as the routines apply them to a scalar argument; a missing
# flag counts as true.
scalar_int <- function(x) suppressWarnings(as.integer(unclass(x)))
scalar_flag <- function(x) {
  flag <- suppressWarnings(as.logical(unclass(x)))
  is.na(flag) || flag
}

check_shape <- function(res, names, types) {
  if (!is.list(res) || !identical(names(res), names)) return("wrong names")
  if (!identical(names(attributes(res)), "names")) return("extra attributes")
  if (!identical(unname(vapply(res, typeof, "")), types)) return("wrong element types")
  if (!all(lengths(res) == 1L)) return("elements not of length 1")
  if (!all(vapply(res, function(x) is.null(attributes(x)), TRUE))) return("element attributes")
  lgl <- res[types == "logical"]
  if (anyNA(unlist(lgl))) return("NA in a logical element")
  NULL
}

edit_error_list <- list(error = "smax must be in [0, 511]", score = NA_integer_,
                        cigar = NA_character_)

check_edit_result <- function(args, res) {
  smax <- scalar_int(args[[3]])
  if (is.na(smax) || smax < 0L || smax > 511L) {
    if (!identical(res, edit_error_list)) return("smax out of range without the error list")
    return(NULL)
  }
  bad <- check_shape(res, c("score", "resolved", "cigar", "rescore_ok", "wellformed_ok"),
                     c("integer", "logical", "character", "logical", "logical"))
  if (!is.null(bad)) return(bad)
  a <- if (is.na(args[[1]])) "NA" else args[[1]]
  b <- if (is.na(args[[2]])) "NA" else args[[2]]
  flag <- scalar_flag(args[[4]])
  if (byte_length(a) * byte_length(b) <= 1e5) {
    distance <- as.integer(utils::adist(a, b, useBytes = TRUE))
    if (!identical(res$resolved, distance <= smax)) return("resolved disagrees with adist")
    if (res$resolved && !identical(res$score, distance)) return("score disagrees with adist")
  }
  if (!res$resolved && !identical(res[c(1, 3:5)], list(score = NA_integer_, cigar = NA_character_,
                                                       rescore_ok = FALSE, wellformed_ok = FALSE))) {
    return("unresolved result not empty")
  }
  if (res$resolved && !flag && !is.na(res$cigar)) return("cigar without return_cigar")
  if (res$resolved && flag) {
    if (is.na(res$cigar)) return("cigar missing")
    if (nzchar(res$cigar) && !(res$rescore_ok && res$wellformed_ok)) return("self-check failed")
    if (grepl("[^MXID]", res$cigar)) return("foreign letter in cigar")
  }
  NULL
}

check_local_result <- function(args, res) {
  bad <- check_shape(res, c("score", "resolved", "too_large", "start_i", "start_j", "end_i",
                            "end_j", "cigar", "rescore_ok", "wellformed_ok"),
                     c("integer", "logical", "logical", rep("integer", 4), "character",
                       "logical", "logical"))
  if (!is.null(bad)) return(bad)
  n <- byte_length(args[[1]])
  m <- byte_length(args[[2]])
  too_large <- n > 0 && m > 0 && (n + 1) * (m + 1) > 2^26
  if (!identical(res$too_large, too_large)) return("too_large wrong")
  coords <- unlist(res[4:7])
  if (too_large) {
    if (!identical(res$resolved, FALSE) || !is.na(res$score) || any(coords != -1L) ||
        !is.na(res$cigar)) return("too_large result not empty")
    return(NULL)
  }
  if (!res$resolved || is.na(res$score) || res$score < 0L) return("no score")
  flag <- scalar_flag(args[[7]])
  if (res$score == 0L) {
    if (any(coords != -1L) || !identical(res$cigar, if (flag) "" else NA_character_)) {
      return("score 0 with an alignment")
    }
    return(NULL)
  }
  if (any(coords < 0L) || res$end_i >= n || res$end_j >= m ||
      res$start_i > res$end_i + 1L || res$start_j > res$end_j + 1L) return("coordinates out of range")
  if (!flag) return(if (is.na(res$cigar)) NULL else "cigar without return_cigar")
  ops <- strsplit(res$cigar, "")[[1]]
  if (!all(ops %in% c("M", "X", "I", "D"))) return("foreign letter in cigar")
  if (sum(ops %in% c("M", "X", "I")) != res$end_i - res$start_i + 1L ||
      sum(ops %in% c("M", "X", "D")) != res$end_j - res$start_j + 1L) return("cigar span")
  if (!res$wellformed_ok) return("wellformed_ok false")
  NULL
}

# The strings as the exported functions compare them: NA of any type stays
# NA (NaN included), and Latin-1 strings in UTF-8, as R compares them (0x80
# to 0x9F as Windows-1252, or as ISO 8859-1 where Windows-1252 leaves one
# undefined); in a Latin-1 locale, native strings too.
to_strings <- function(x) {
  out <- as.character(x)
  out[is.na(x)] <- NA_character_
  latin1 <- !is.na(out) & Encoding(out) == "latin1"
  if (isTRUE(l10n_info()[["Latin-1"]])) latin1 <- latin1 | (!is.na(out) & Encoding(out) == "unknown")
  utf8 <- iconv(out[latin1], "CP1252", "UTF-8")
  utf8[is.na(utf8)] <- iconv(out[latin1][is.na(utf8)], "latin1", "UTF-8")
  out[latin1] <- utf8
  out
}

# A result of the exported functions: one row per pair, each row what the
# routine gives for that pair (local coordinates 1-based, NA where the
# routine has -1), and NA throughout for a pair with NA, followed by the two
# strings of the pair. Arguments other than character vectors and factors
# are accepted only when they hold nothing but NA.
check_frame <- function(args, res, columns, routine) {
  if (!inherits(res, "velmora_alignments") || !is.data.frame(res)) return("not an alignment frame")
  if (!identical(names(res), c(columns, "a", "b"))) return("wrong columns")
  a <- args[[1]]
  b <- args[[2]]
  n <- if (length(a) == 0L || length(b) == 0L) 0L else max(length(a), length(b))
  if (nrow(res) != n) return(sprintf("%d rows for %d pairs", nrow(res), n))
  for (x in list(a, b)) {
    if (!is.character(x) && !is.factor(x) && !all(is.na(x))) return("non-character input accepted")
  }
  a <- to_strings(a)
  b <- to_strings(b)
  # Long batches are checked at their ends.
  for (i in if (n <= 100L) seq_len(n) else c(1:50, (n - 49L):n)) {
    ai <- a[[(i - 1L) %% length(a) + 1L]]
    bi <- b[[(i - 1L) %% length(b) + 1L]]
    if (!identical(c(res$a[[i]], res$b[[i]]), c(ai, bi))) return(sprintf("row %d lost its strings", i))
    row <- unname(lapply(res[columns], `[[`, i))
    if (is.na(ai) || is.na(bi)) {
      if (!all(vapply(row, is.na, TRUE))) return(sprintf("row %d is not NA", i))
    } else if (!identical(row, unname(routine(ai, bi)))) {
      return(sprintf("row %d differs from the routine", i))
    }
  }
  NULL
}

check_edit_frame <- function(args, res) {
  routine <- function(a, b) {
    .Call("_velmora_align_one", a, b, as.integer(args$max_dist), args$cigar, PACKAGE = "velmora")
  }
  check_frame(args, res, c("score", "resolved", "cigar", "rescore_ok", "wellformed_ok"), routine)
}

check_local_frame <- function(args, res) {
  routine <- function(a, b) {
    r <- .Call("_velmora_align_sw_one", a, b, as.integer(args$match), as.integer(args$mismatch),
               as.integer(args$gap_open), as.integer(args$gap_extend), args$cigar,
               PACKAGE = "velmora")
    one_based <- function(x) if (x < 0L) NA_integer_ else x + 1L
    c(r[1:3], lapply(r[4:7], one_based), r[8:10])
  }
  check_frame(args, res, c("score", "resolved", "too_large", "a_start", "b_start", "a_end",
                           "b_end", "cigar", "rescore_ok", "wellformed_ok"), routine)
}

# Whether an input is one the exported functions read: a character vector,
# a factor, or nothing but NA; not a matrix.
readable <- function(x) {
  if (isS4(x) || (is.array(x) && length(dim(x)) > 1L)) return(FALSE)
  is.character(x) || is.factor(x) || (is.atomic(x) && !is.null(x) && all(is.na(x)))
}

# What chars_as_bytes() must say, in the order it checks (each side's type,
# then its characters; then their number), or NULL for a result.
predict_recode <- function(args) {
  if (length(args) > 2L) return("^unused argument")
  for (side in c("a", "b")) {
    x <- args[[side]]
    if (!readable(x)) return(sprintf("^'%s' (must be a character vector|is a matrix)", side))
    strings <- to_strings(x)
    known <- !is.na(strings)
    if (any(known & Encoding(as.character(x)) == "bytes" & !is.na(x))) {
      return(sprintf("^'%s' element [0-9]+, .*, is marked as \"bytes\"", side))
    }
    if (any(known & !validUTF8(strings))) return(sprintf("^'%s' element [0-9]+, .*, is not valid UTF-8", side))
  }
  chars <- unique(unlist(strsplit(enc2utf8(c(to_strings(args$a), to_strings(args$b))), "")))
  if (sum(!is.na(chars)) > 255L) return("^'a' and 'b' hold [0-9]+ distinct characters")
  NULL
}

# Recoded strings decode to the input, are marked "bytes" where they are not
# ASCII, and align as characters: align_edit() gives base R's adist() of the
# text, in any locale.
check_recode <- function(args, res) {
  if (!is.list(res) || !identical(names(res), c("a", "b", "key"))) return("wrong names")
  text <- list(a = to_strings(args$a), b = to_strings(args$b))
  for (side in c("a", "b")) {
    got <- res[[side]]
    if (!is.character(got) || length(got) != length(text[[side]])) return(paste("wrong", side))
    decoded <- vapply(got, function(s) {
      if (is.na(s)) NA_character_ else paste(res$key[as.integer(charToRaw(s))], collapse = "")
    }, "", USE.NAMES = FALSE)
    if (!identical(enc2utf8(decoded), enc2utf8(text[[side]]))) return(paste(side, "does not decode"))
  }
  bad <- recoded_distances(res, text)
  if (!is.null(bad)) return(bad)
  for (side in c("a", "b")) {
    got <- res[[side]]
    high <- !is.na(got) & vapply(got, function(s) any(charToRaw(s) > as.raw(127)), TRUE)
    if (any(Encoding(got[high]) != "bytes")) return(paste(side, "not marked as bytes"))
  }
  NULL
}

# align_edit() of the first 100 recoded pairs against adist() of the text.
recoded_distances <- function(res, text) {
  n <- c(length(res$a), length(res$b))
  if (min(n) == 0L || (n[1] != n[2] && min(n) != 1L)) return(NULL)
  m <- min(max(n), 100L)  # the first 100 pairs
  ta <- rep_len(text$a, max(n))[seq_len(m)]
  tb <- rep_len(text$b, max(n))[seq_len(m)]
  if (max(nchar(c(ta, tb), "chars"), 0, na.rm = TRUE) > 2000L) return(NULL)
  want <- vapply(seq_len(m), function(i) {
    if (is.na(ta[i]) || is.na(tb[i])) NA_integer_ else as.integer(utils::adist(ta[i], tb[i]))
  }, 0L)
  want[!is.na(want) & want > 511L] <- NA_integer_
  pick <- function(x) rep_len(x, max(n))[seq_len(m)]
  got <- suppressWarnings(velmora::align_edit(pick(res$a), pick(res$b), cigar = FALSE))$score
  if (!identical(got, want)) return("distances of the recoded strings differ from adist()")
  NULL
}

# The dot plot takes `word`, a whole number from 1, and `col`, one or two
# colours or NULL (the default colours); anything else is refused by name.
predict_plot <- function(args) {
  word <- args$word
  if (!is.numeric(word) || length(word) != 1L || is.na(word) || word != trunc(word) || word < 1 ||
      word > .Machine$integer.max) {
    return("^'word' must be a single whole number")
  }
  col <- args$col
  colours <- is.null(col) || ((is.character(col) || is.numeric(col)) && length(col) %in% 1:2 &&
    !anyNA(col) && !inherits(tryCatch(grDevices::col2rgb(col), condition = identity), "condition"))
  if (!colours) return("^'col' must be one or two colours")
  NULL
}

# Every entry point under test: how to call it with a list of arguments, what
# each argument wants, and how to judge a result. `extra` lets an R interface
# add its exported functions with their own messages.
fuzz_targets <- function() {
  edit_call <- function(args) .Call("_velmora_align_one", args[[1]], args[[2]], args[[3]],
                                    args[[4]], PACKAGE = "velmora")
  local_call <- function(args) .Call("_velmora_align_sw_one", args[[1]], args[[2]], args[[3]],
                                     args[[4]], args[[5]], args[[6]], args[[7]],
                                     PACKAGE = "velmora")
  ns <- asNamespace("velmora")
  edit <- list(wants = c("string", "string", "scalar", "scalar"),
               targets = c("integer", "logical"), check = check_edit_result)
  local <- list(wants = c("string", "string", rep("scalar", 5)),
                targets = c(rep("integer", 4), "logical"), check = check_local_result)
  out <- list(
    align_one = c(edit, call = function(args) do.call(ns$align_one, args, quote = TRUE)),
    call_align_one = c(edit, call = edit_call),
    align_sw_one = c(local, call = function(args) do.call(ns$align_sw_one, args, quote = TRUE)),
    call_align_sw_one = c(local, call = local_call)
  )
  # The exported vectorised functions, where this version of the package has
  # them: their arguments are checked in R, with messages of their own.
  if (exists("align_edit", envir = ns) && exists("align_local", envir = ns)) {
    messages <- c(
      "^'(a|b)' must be a character vector, not .+$",
      "^'a' and 'b' must have the same length or one of them length 1, not [0-9]+ and [0-9]+$",
      "^'[a-z_]+' must be a single whole number in \\[-?[0-9]+, [0-9]+\\](: .+)?$",
      "^'max_dist' must be at most 511 \\(the default\\), the largest cap: .+$",
      "^'(a|b)' is a matrix \\([0-9 x]+\\) and would be read as one vector of its [0-9]+ elements: .+$",
      "^'[a-z_]+' must be TRUE or FALSE$",
      "^unused argument.*\\(arguments after '\\.\\.\\.' must be named in full\\)$",
      fuzz_messages[c("alloc", "length")])
    out$align_edit <- list(
      wants = c("strings", "strings", "number", "flag"),
      arg_names = c("a", "b", "max_dist", "cigar"), messages = messages,
      call = function(args) do.call(ns$align_edit, args, quote = TRUE), check = check_edit_frame)
    out$chars_as_bytes <- list(
      wants = c("strings", "strings"), arg_names = c("a", "b"), predict = predict_recode,
      call = function(args) do.call(ns$chars_as_bytes, args, quote = TRUE), check = check_recode)
    view <- ns$alignment(ns$align_local("GATTACAGATTACA", "CCGATTACAGG"))
    out$plot <- list(
      wants = c("number", "colours"), arg_names = c("word", "col"), predict = predict_plot,
      extra = FALSE, call = function(args) {
        grDevices::pdf(NULL)
        on.exit(grDevices::dev.off())
        do.call(graphics::plot, c(list(view), args), quote = TRUE)
      }, check = function(args, res) if (!identical(res, view)) "did not return the alignment")
    out$align_local <- list(
      wants = c("strings", "strings", rep("number", 4), "flag"),
      arg_names = c("a", "b", "match", "mismatch", "gap_open", "gap_extend", "cigar"),
      messages = messages,
      call = function(args) do.call(ns$align_local, args, quote = TRUE), check = check_local_frame)
  }
  out
}

# ---- running calls --------------------------------------------------------

# Draws the arguments of call number k; the same (seed, k) gives the same call.
fuzz_case <- function(seed, k, pool, targets) {
  set.seed((seed * 1000003 + k) %% .Machine$integer.max)
  name <- names(targets)[sample.int(length(targets), 1)]
  target <- targets[[name]]
  args <- lapply(target$wants, function(w) fuzz_value(pool, w))
  # A long sequence against anything but a very short one, or many times
  # over, would only time the kernels: its partner becomes short and single.
  la <- max_bytes(args[[1]])
  lb <- max_bytes(args[[2]])
  pairs <- max(1, raw_length(args[[1]]), raw_length(args[[2]]))
  if (la * lb * pairs > 2e6) args[[if (la >= lb) 2L else 1L]] <- c("", "", "A")[sample.int(3, 1)]
  names(args) <- target$arg_names
  # Now and then one more, unnamed argument, which the exported functions refuse.
  if (!is.null(target$arg_names) && !isFALSE(target$extra) && stats::runif(1) < 0.03) {
    args <- c(args, list(fuzz_value(pool, "scalar")))
  }
  list(name = name, args = args)
}

# Runs one call and returns NULL when its outcome is acceptable, else a line
# that describes what went wrong.
fuzz_judge <- function(case, target) {
  # R's coercion of a scalar may warn (a double beyond the integer range).
  outcome <- withCallingHandlers(
    tryCatch(list(value = target$call(case$args)), error = function(e) list(error = e)),
    warning = function(w) invokeRestart("muffleWarning"))
  verdict <- function(text, kind) list(verdict = text, kind = kind)
  if (!is.null(target$predict)) return(judge_predicted(case, target, outcome, verdict))
  raw_routine <- is.null(target$messages)
  expected <- if (raw_routine) expected_messages(case$args, target$targets)
  if (!is.null(outcome$error)) {
    cnd <- outcome$error
    msg <- conditionMessage(cnd)
    cls <- class(cnd)
    documented <- names(fuzz_messages)[vapply(fuzz_messages, grepl, TRUE, x = msg)]
    kind <- paste("error:", if (length(documented)) documented else "other")
    if (!identical(utils::tail(cls, 2), c("error", "condition"))) {
      return(verdict(paste("class", toString(cls)), kind))
    }
    if (!raw_routine) {
      if (any(vapply(target$messages, grepl, TRUE, x = msg))) return(verdict(NULL, "error: interface"))
      return(verdict(sprintf("undocumented error \"%s\" (class %s)", msg, cls[1]), kind))
    }
    if (msg %in% expected && startsWith(cls[1], "Rcpp::not_compatible")) return(verdict(NULL, kind))
    # Valid arguments but more memory than there is: the kernel's own failures.
    kernel_failures <- c("std::bad_alloc" = "std::bad_alloc",
                         "std::length_error" = "cannot create std::vector larger than max_size()")
    if (!length(expected) && any(startsWith(cls[1], names(kernel_failures)) & msg == kernel_failures)) {
      return(verdict(NULL, kind))
    }
    return(verdict(sprintf("error \"%s\" (class %s); expected %s", msg, cls[1],
                           if (length(expected)) paste0("\"", expected, "\"", collapse = " or ")
                           else "a result"), kind))
  }
  if (length(expected)) {
    return(verdict(paste("returned a result; expected",
                         paste0("\"", expected, "\"", collapse = " or ")), "result"))
  }
  bad <- target$check(case$args, outcome$value)
  verdict(if (!is.null(bad)) paste("result:", bad), "result")
}

# A target that predicts its outcome: the error it must raise (a pattern),
# or NULL for a result, which its check then judges.
judge_predicted <- function(case, target, outcome, verdict) {
  expected <- target$predict(case$args)
  if (!is.null(outcome$error)) {
    msg <- conditionMessage(outcome$error)
    if (is.null(expected)) return(verdict(sprintf("refused valid arguments: \"%s\"", msg), "error: other"))
    if (!grepl(expected, msg)) {
      return(verdict(sprintf("error \"%s\"; expected /%s/", msg, expected), "error: other"))
    }
    return(verdict(NULL, "error: interface"))
  }
  if (!is.null(expected)) return(verdict(sprintf("returned a result; expected /%s/", expected), "result"))
  bad <- target$check(case$args, outcome$value)
  verdict(if (!is.null(bad)) paste("result:", bad), "result")
}

`%||%` <- function(x, y) if (is.null(x)) y else x

# Worker: runs calls from..to and records each call's number before making it,
# so that a crash can be traced to its call.
fuzz_worker <- function(seed, from, to, progress, out) {
  suppressPackageStartupMessages(library(velmora))
  pool <- fuzz_pool()
  targets <- fuzz_targets()
  con <- file(progress, "w")
  on.exit(close(con))
  failures <- list()
  kinds <- character()
  # Lets the tests check that a dying worker is caught and its call named.
  crash_at <- as.integer(Sys.getenv("VELMORA_FUZZ_CRASH_AT", "0"))
  for (k in from:to) {
    writeLines(as.character(k), con)
    flush(con)
    if (k == crash_at) tools::pskill(Sys.getpid(), 9L)  # SIGKILL
    case <- fuzz_case(seed, k, pool, targets)
    judged <- fuzz_judge(case, targets[[case$name]])
    kinds[k - from + 1L] <- paste(case$name, judged$kind, sep = " / ")
    if (!is.null(judged$verdict)) {
      failures[[length(failures) + 1L]] <- list(k = k, name = case$name, verdict = judged$verdict)
    }
  }
  counts <- table(kinds)
  saveRDS(list(calls = to - from + 1, kinds = stats::setNames(as.integer(counts), names(counts)),
               failures = failures), out)
}

describe_case <- function(case) {
  shown <- vapply(case$args, function(x) {
    text <- paste(utils::capture.output(utils::str(x, nchar.max = 60, vec.len = 2)), collapse = " ")
    substr(text, 1, 120)
  }, "")
  paste0(case$name, "(", paste(shown, collapse = ", "), ")")
}

# Runs calls from..to in child processes. A child that dies or times out is
# a crash of the call it was running; the batch goes on after that call.
fuzz_batch <- function(from, to, script, seed, timeout) {
  libs <- paste(.libPaths(), collapse = ":")
  rscript <- file.path(R.home("bin"), "Rscript")
  report <- list(calls = 0, crashed = 0, kinds = integer(), failures = character())
  while (from <= to) {
    progress <- tempfile()
    out <- tempfile(fileext = ".rds")
    code <- sprintf("source(%s); fuzz_worker(%d, %d, %d, %s, %s)", deparse(script), seed, from,
                    to, deparse(progress), deparse(out))
    cmd <- sprintf("R_LIBS=%s timeout %d %s --vanilla -e %s 2>&1", shQuote(libs), timeout,
                   shQuote(rscript), shQuote(code))
    log <- suppressWarnings(system2("bash", c("-c", shQuote(cmd)), stdout = TRUE, stderr = TRUE))
    if (file.exists(out)) {
      res <- readRDS(out)
      report$calls <- report$calls + res$calls
      report$kinds <- c(report$kinds, res$kinds)
      for (f in res$failures) {
        report$failures <- c(report$failures, sprintf("call %d: %s: %s", f$k, f$name, f$verdict))
      }
      from <- to + 1L
    } else {
      status <- attr(log, "status") %||% 0L
      last <- suppressWarnings(as.integer(utils::tail(readLines(progress), 1)))
      # An R error that escaped the worker is a fault of this script, not a crash.
      if (!length(last) || is.na(last) || (status == 1L && any(log == "Execution halted"))) {
        stop("campaign worker failed:\n", paste(utils::tail(log, 20), collapse = "\n"))
      }
      case <- fuzz_case(seed, last, fuzz_pool(), fuzz_targets())
      report$calls <- report$calls + (last - from + 1L)
      report$crashed <- report$crashed + 1L
      report$failures <- c(report$failures, sprintf(
        "call %d crashed or hung (exit status %d): %s\n%s", last, status, describe_case(case),
        paste(utils::tail(log, 20), collapse = "\n")))
      from <- last + 1L
    }
    unlink(c(progress, out))
  }
  report
}

# Runs `calls` calls in batches of `batch`, `jobs` batches at a time, and
# returns the number of calls, of crashes and hangs, and a line for every
# failing call.
fuzz_campaign <- function(calls, script, seed = 1L, batch = 10000L, jobs = 1L, timeout = 600) {
  suppressPackageStartupMessages(library(velmora))
  starts <- seq(1L, calls, by = batch)
  run <- function(from) fuzz_batch(from, min(calls, from + batch - 1L), script, seed, timeout)
  reports <- if (jobs > 1L) parallel::mclapply(starts, run, mc.cores = jobs) else lapply(starts, run)
  for (r in reports) if (inherits(r, "try-error")) stop(r)
  kinds <- unlist(lapply(reports, `[[`, "kinds"))
  list(calls = sum(vapply(reports, `[[`, 0, "calls")),
       crashed = sum(vapply(reports, `[[`, 0, "crashed")),
       outcomes = tapply(kinds, names(kinds), sum),
       failures = as.character(unlist(lapply(reports, `[[`, "failures"))))
}

if (sys.nframe() == 0L) {
  argv <- as.integer(commandArgs(trailingOnly = TRUE))
  calls <- if (length(argv) >= 1) argv[1] else 100000L
  seed <- if (length(argv) >= 2) argv[2] else 1L
  batch <- if (length(argv) >= 3) argv[3] else 10000L
  jobs <- if (length(argv) >= 4) argv[4] else 1L
  file_arg <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
  started <- Sys.time()
  report <- fuzz_campaign(calls, normalizePath(file_arg), seed, batch, jobs)
  cat(sprintf("bad-input campaign, seed %d: %d calls, %d crashed or hung, %d failing, %.0f s\n",
              seed, report$calls, report$crashed, length(report$failures),
              as.numeric(difftime(Sys.time(), started, units = "secs"))))
  parts <- do.call(rbind, strsplit(names(report$outcomes), " / ", fixed = TRUE))
  counts <- tapply(as.vector(report$outcomes), list(target = parts[, 1], outcome = parts[, 2]), sum)
  counts[is.na(counts)] <- 0L
  print(counts)
  if (length(report$failures)) {
    cat("\nfailures by kind:\n")
    print(table(sub("^call [0-9]+: ", "", sub("\n.*", "", report$failures))))
    cat("\nthe first 50:\n")
    cat(utils::head(report$failures, 50), sep = "\n")
    quit(status = 1)
  }
}
