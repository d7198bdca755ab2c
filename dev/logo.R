# Draws the package's logo, man/figures/logo.png (a dot plot in miniature:
# dots of equal bytes and an alignment path with one gap, under the name),
# and the site's favicons in pkgdown/favicon/ (the same without the name), so
# that pkgdown needs no online favicon service.
#   Rscript dev/logo.R
draw_logo <- function(file, width, height, name = TRUE) {
  png(file, width = width, height = height, bg = "transparent", res = 96 * width / 240)
  op <- par(mar = c(0, 0, 0, 0))
  plot.new()
  plot.window(c(-1, 1), c(-1, 1) * height / width)
  t <- seq(0, 2 * pi, length.out = 7)[-7] + pi / 6
  polygon(cos(t), sin(t), col = "#1f3b57", border = "#d1495b", lwd = 4 * width / 240)
  set.seed(7)
  dots <- cbind(runif(60, -0.62, 0.62), runif(60, -0.62, 0.62))
  keep <- abs(dots[, 1]) < 0.75 * (1 - abs(dots[, 2]) / 1.6)
  if (width >= 120) points(dots[keep, ], pch = 15, cex = 0.45, col = "#8fa9c2")
  path <- rbind(c(-0.6, 0.6), c(-0.1, 0.1), c(0.15, 0.1), c(0.6, -0.35))
  lines(path, col = "#d1495b", lwd = max(1.5, 5 * width / 240))
  if (name) text(0, -0.62, "velmora", col = "white", cex = 1.35, font = 2)
  par(op)
  invisible(dev.off())
}

draw_logo("man/figures/logo.png", 240, 278)
dir.create("pkgdown/favicon", recursive = TRUE, showWarnings = FALSE)
icons <- c("favicon-16x16.png" = 16, "favicon-32x32.png" = 32, "apple-touch-icon.png" = 180,
           "apple-touch-icon-120x120.png" = 120, "apple-touch-icon-76x76.png" = 76,
           "apple-touch-icon-60x60.png" = 60)
for (f in names(icons)) draw_logo(file.path("pkgdown/favicon", f), icons[[f]], icons[[f]], FALSE)
