# Checks a built pkgdown site as a reader's browser would find it offline:
# every internal link (href of <a> and <link>, src of <script>, <img>,
# <iframe>) must reach a file of the site, every #fragment an id or name on
# the target page, and every image must be a file of the site (an image from
# elsewhere is missing for an offline reader).
#   Rscript dev/site-links.R docs
# Prints one line per fault and exits with status 1 if there is any.

args <- commandArgs(trailingOnly = TRUE)
site <- normalizePath(if (length(args)) args[1] else "docs", mustWork = TRUE)
pages <- list.files(site, pattern = "\\.html$", recursive = TRUE, full.names = TRUE)
if (!length(pages)) stop("no HTML pages under ", site)

parsed <- new.env()
page_doc <- function(path) {
  if (is.null(parsed[[path]])) parsed[[path]] <- xml2::read_html(path)
  parsed[[path]]
}
anchors <- function(path) {
  doc <- page_doc(path)
  c(xml2::xml_attr(xml2::xml_find_all(doc, "//*[@id]"), "id"),
    xml2::xml_attr(xml2::xml_find_all(doc, "//a[@name]"), "name"))
}

faults <- character()
fault <- function(page, what) {
  faults <<- c(faults, sprintf("%s: %s", substring(page, nchar(site) + 2), what))
}
links <- 0L
images <- 0L
for (page in pages) {
  doc <- page_doc(page)
  attr_of <- function(xpath, name) xml2::xml_attr(xml2::xml_find_all(doc, xpath), name)
  found <- list(link = attr_of("//a[@href] | //link[@href]", "href"),
                script = attr_of("//script[@src] | //iframe[@src]", "src"),
                image = attr_of("//img", "src"))
  refs <- data.frame(kind = rep(names(found), lengths(found)),
                     url = as.character(unlist(found, use.names = FALSE)))
  for (k in seq_len(nrow(refs))) {
    url <- refs$url[k]
    kind <- refs$kind[k]
    if (kind == "image") images <- images + 1L
    if (is.na(url) || !nzchar(url)) {
      if (kind == "image") fault(page, "an <img> without src")
      next
    }
    if (grepl("^data:", url)) next
    external <- grepl("^[a-zA-Z][a-zA-Z0-9+.-]*:", url) || startsWith(url, "//")
    if (external) {
      if (kind == "image") fault(page, paste("image from outside the site:", url))
      next
    }
    links <- links + 1L
    parts <- strsplit(sub("\\?[^#]*", "", url), "#", fixed = TRUE)[[1]]
    file <- utils::URLdecode(if (length(parts)) parts[1] else "")
    frag <- if (grepl("#", url, fixed = TRUE)) utils::URLdecode(sub("^[^#]*#", "", url)) else NA
    target <- if (!nzchar(file)) page else
      normalizePath(file.path(dirname(page), file), mustWork = FALSE)
    if (dir.exists(target)) target <- file.path(target, "index.html")
    if (!startsWith(target, site)) {
      fault(page, paste("link leaves the site:", url))
    } else if (!file.exists(target)) {
      fault(page, paste(if (kind == "image") "missing image:" else "broken link:", url))
    } else if (!is.na(frag) && nzchar(frag) && grepl("\\.html$", target) &&
               !(frag %in% anchors(target))) {
      fault(page, paste("no anchor for", url))
    }
  }
}

cat(sprintf("site %s: %d pages, %d internal links and sources, %d images checked, %d faults\n",
            site, length(pages), links, images, length(faults)))
if (length(faults)) {
  cat(unique(faults), sep = "\n")
  quit(status = 1)
}
